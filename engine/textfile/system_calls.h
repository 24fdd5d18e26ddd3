#pragma once
// What the disk file system asks of the operating system, one call per
// need, implemented once for POSIX (posix_calls.cpp) and once for Win32
// (win32_calls.cpp). The rules built on them (which files are refused and
// why, links, temporary names, standard streams, the messages) are written
// once, in disk_file_system.cpp. Not a public header.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gridpin/byte_io.h"

namespace gridpin::sys {

/// An open file as the system hands it out, and the code of a failed call.
#ifdef _WIN32
using Native = void*;  // a HANDLE
using Code = unsigned long;  // GetLastError()
#else
using Native = int;  // a descriptor
using Code = int;  // errno
#endif

/// What an empty File holds.
Native no_file();

/// Owns an open file and closes it when destroyed, so that no early return
/// can leak one. Move-only.
class File {
 public:
  File() noexcept : native_(no_file()) {}
  explicit File(Native native) noexcept;
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept {
    reset(other.release());
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { reset(); }

  Native get() const noexcept { return native_; }
  explicit operator bool() const noexcept { return native_ != no_file(); }
  Native release() noexcept {
    const Native n = native_;
    native_ = no_file();
    return n;
  }
  /// Closes what it holds, if anything, and takes `native` instead. A
  /// failure to close goes unheard: it is for files whose bytes no longer
  /// matter.
  void reset(Native native = no_file()) noexcept;
  /// Closes now, for a file just written, whose close may be the first to
  /// say that its bytes did not reach the disk: 0, or the code.
  Code close() noexcept;

 private:
  Native native_;
};

/// The system's words for a failure: the C library's on both systems, so
/// that a message does not depend on the system it ran on.
std::string reason(Code code);

/// What a path, or an open file, is.
enum class Kind {
  missing,  // nothing of that name
  regular,  // a file of data
  folder,
  link,  // a symbolic link (or on Windows another reparse point)
  kernel_file,  // looks regular but is made as it is read (/proc, /sys)
  other,  // a device, a pipe, a socket, an open stream
};

/// What `path` itself is, links not followed. For a link, `leads_to` gets
/// the path it leads to, as the system would resolve it (a relative link
/// from the link's own folder); on Windows the final file it leads to.
/// Nothing there is no failure: kind missing. 0, or the code of the look
/// that failed.
Code look(const std::string& path, Kind& kind, std::string& leads_to);

/// True when `path`, links followed, is a folder; a regular file.
bool is_folder(const std::string& path);
bool is_regular(const std::string& path);

/// The link `link` as the kernel's rule for links in shared folders
/// (protected_symlinks) sees it: when it lies in a folder that every user
/// may write to and that keeps each user's files to that user (sticky,
/// as /tmp), and neither this process's user nor the folder's owner owns
/// it, the name of the user who does; empty when the link may be followed.
/// Windows has no such folders: always empty.
std::string foreign_link_owner(const std::string& link);

/// Whether the regular file `path` can be replaced by a rename over it.
/// POSIX can always (the folder decides); Windows does not replace a
/// read-only file, nor one that another program holds without sharing it
/// for deletion, nor what is not a file on a disk.
enum class Replaceable { yes, read_only, held, not_on_disk };
Replaceable replaceable(const std::string& path, Code& code);

/// Opens `path` for reading from its start, without waiting for a writer
/// (a FIFO) and sharing it with every other program, and says what it is:
/// its kind and its stamp. A kind other than regular leaves the file
/// closed. 0, or the code of the open that failed.
Code open_to_read(const std::string& path, File& file, Kind& kind, FileStamp& stamp);

/// Bytes in: up to n at the file's position (0 at its end); -1 with `code`
/// set on a failure. Interrupted calls are made again.
std::ptrdiff_t read(Native file, char* buf, std::size_t n, Code& code);
/// The same from byte `at` of the file, leaving its position alone.
std::ptrdiff_t read_at(Native file, std::uint64_t at, char* buf, std::size_t n, Code& code);
/// All of `data` out, through short writes: 0, or the code.
Code write_all(Native file, const char* data, std::size_t n);
/// All of `data` out from byte `at` of the file: 0, or the code.
Code write_all_at(Native file, std::uint64_t at, const char* data, std::size_t n);
/// Has the file's bytes, and its size, reach the disk: 0, or the code.
Code sync_data(Native file);
/// Has the folder's names (a rename in it) reach the disk, where the
/// system lets a folder be synced: 0, or the code.
Code sync_folder(const std::string& folder);
/// Gives the new open `file` the permissions of the file `earlier`, and
/// its owner and group as far as this process may give them, as an editor
/// does that saves a file anew: what cannot be given stays as it is.
/// Nothing on Windows, where a file takes its folder's permissions.
void take_permissions(Native file, const std::string& earlier);

/// Has the system copy up to `most` bytes of `from`, from byte `from_at`,
/// to `to` at its position, without bringing them up through a buffer;
/// `copied` gets their number (0 at the end of `from`). 0, or the code:
/// copy_unsupported(code) where the system has no such copy between these
/// two files.
Code copy_range(Native from, std::uint64_t from_at, Native to, std::uint64_t most, std::uint64_t& copied);
/// The same to byte `to_at` of `to`, leaving its position alone, so that
/// several threads can copy side by side.
Code copy_range_at(Native from, std::uint64_t from_at, Native to, std::uint64_t to_at, std::uint64_t most,
                   std::uint64_t& copied);
bool copy_unsupported(Code code);

/// The process's standard streams; no_file() when it has none.
Native standard_input();
Native standard_output();
/// What the open `file` is, and for a regular file its stamp: 0, or the
/// code (a standard stream that is closed).
Code look_at(Native file, Kind& kind, FileStamp& stamp);

/// What a new file is for: a document or archive that will replace its
/// target (written only, readable by others as any new file), or a scratch
/// file (read back, the user's alone).
enum class Purpose { output, scratch };
/// Creates the file `path`, which must not exist yet: name_taken(code)
/// when something has that name.
Code create_new(const std::string& path, Purpose purpose, File& file);
bool name_taken(Code code);
/// Creates a file with no name at all in `folder` (Linux's O_TMPFILE),
/// which nothing can leave behind; unnamed_unsupported(code) where the
/// system or that file system has no such files.
Code create_unnamed(const std::string& folder, Purpose purpose, File& file);
bool unnamed_unsupported(Code code);
/// Gives the unnamed open `file` the name `path`: name_taken(code) when
/// that is in use.
Code give_name(Native file, const std::string& path);
/// True where a scratch file made under a name is removed by the system
/// once it is closed (Windows): its name stays until then. Elsewhere the
/// name is removed at once, and the file lives on while it is open.
bool scratch_removed_on_close();
Code remove(const std::string& path);
/// Puts the file `from` in the place of `to`, in one step: `to` names the
/// old file or the new one, never neither.
Code replace(const std::string& from, const std::string& to);

/// What identifies a file whatever its path: two paths that give the same
/// identity lead to one file (a link, a hard link, another case).
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};
/// The identity of the file `path` leads to: 0, or the code.
Code identify(const std::string& path, Identity& identity);

/// The running program's own file; empty when it cannot be known.
std::string program_file();
/// The folder for temporary files of the user: $TMPDIR (or /tmp), %TEMP%.
std::string temporary_folder();
unsigned long process_id();
/// When the process `pid` started, in seconds since 1970; 0 when there is
/// no such process or it cannot be known.
std::int64_t process_start(unsigned long pid);
/// True when the process `pid` that started at `start` (give or take the
/// clock's rounding) still runs, and also when that cannot be known: only
/// what is surely left over may go.
bool process_running(unsigned long pid, std::int64_t start);
/// The names in `folder` that may be temporary names of ours: hidden ones
/// (a first ".") with ".part-" in them. The others are passed over as the
/// folder is read, without a copy of each: a folder such as /tmp may hold
/// a hundred thousand. Empty when it cannot be read.
std::vector<std::string> temporary_candidates(const std::string& folder);
/// True when `path` itself (not followed) is a regular file of this
/// process's user, the only files a clean-up of ours may remove; `modified`
/// gets when it was last written, in seconds since 1970.
bool own_regular_file(const std::string& path, std::int64_t& modified);

}  // namespace gridpin::sys
