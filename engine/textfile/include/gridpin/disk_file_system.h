#pragma once
// Real files.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gridpin/file_system.h"

namespace gridpin {

/// The name that stands for standard input and standard output where a
/// DiskFileSystem takes standard streams.
inline constexpr const char* standard_stream = "-";

/// Real files, on POSIX and on Windows by the same rules (the system calls
/// behind them differ).
///
/// Writing goes to a temporary file beside the target, renamed over the
/// target on close. A new output gets the permissions of any new file
/// (0666 less the umask); one that replaces an earlier output takes the
/// earlier one's permissions, and its owner and group as far as this
/// process may give them, and its bytes reach the disk before the rename
/// (the folder's after it), so a power cut leaves the old file or the new
/// one. A target that is a symbolic link is followed to the file it leads
/// to, which gets the new document while the link stays; one that leads to
/// anything but a regular file (a device, a pipe, a folder, an open stream
/// under /proc) is refused, and so is a link in a shared folder (sticky and
/// writable by all, as /tmp) that neither this user nor the folder's owner
/// made, which the kernel itself would not follow either; inputs keep the
/// same rule.
///
/// A scratch file is a hidden temporary file named like those, removed
/// from its folder as soon as it is created: it takes space only while it
/// is open and is never left behind, not even by a run that is killed.
/// Where the file system allows it, neither file has a name before the
/// commit (O_TMPFILE): the output's temporary file gets its hidden name
/// only to be renamed over the target. Elsewhere a program's signal
/// handlers remove the named ones (remove_temporaries_on_signals); each
/// name is on their list before the file exists. Windows has no file
/// without a name, and deletes a scratch file itself once it is closed.
/// Temporary names carry the PID and start time of their process
/// (".<name>.part-<pid>-<start>-<n>"): opening an output removes those of
/// this user's beside it whose process is gone (a run killed while it
/// renamed, a power cut), and take_notes() says so; with
/// clean_each_folder_once, only the first output opened in each folder.
class DiskFileSystem final : public TextFileSystem {
 public:
  DiskFileSystem();
  ~DiskFileSystem() override;

  Opened<TextReader> OpenTextFile(const std::string& path) override;
  Opened<TextWriter> CreateTextFile(const std::string& path) override;
  bool same_file(const std::string& a, const std::string& b) override;
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override;
  /// Refused for "-" when standard_streams is on: a stream cannot go back.
  Opened<PositionedSink> CreateBinaryFile(const std::string& path) override;
  Opened<ByteSource> OpenBinaryFile(const std::string& path) override;
  bool regular_file(const std::string& path) override;
  /// From the system: /proc/self/exe, GetModuleFileNameW.
  std::string program_folder() override;
  /// Temporary files of this user's earlier runs, removed beside an
  /// output as it is opened (see below).
  std::vector<std::string> take_notes() override;
  /// "standard input" for "-" when standard_streams is on.
  std::string shown_name(const std::string& path) const override;
  /// Reader and writer block sizes (tests use small ones to cross blocks).
  std::size_t block_size = 1 << 20;
  /// The command line's convention: "-" opened for reading is standard
  /// input, and created for writing is standard output. Standard input can
  /// be opened twice: once for its header line, once for the run, which
  /// reads it from its start again (the bytes the first reader took are
  /// kept for the second); a third open is refused. Standard output is
  /// written as the document is made, with no temporary file, so a failed
  /// run cannot take back what it wrote there; its scratch file goes to
  /// $TMPDIR (or /tmp). Off, "-" is a file of that name.
  bool standard_streams = false;
  /// Temporary files get no name until the commit where the file system
  /// allows it (O_TMPFILE); false always names them, as where it does not
  /// (tests use it to play that road).
  bool unnamed_temporaries = true;
  /// Leftover temporaries are looked for in each folder once while this
  /// object lasts (one command's files), not at every output opened there:
  /// listing a folder of 100 000 files costs about 40 ms on ext4. Off (the
  /// window, which lasts for many runs), every output looks.
  bool clean_each_folder_once = false;

  /// For tests: called the moment a temporary file has its name (made
  /// under it, or linked to it at the commit), with that name. A signal
  /// that comes then must find it on the list of files to remove.
  std::function<void(const std::string&)> on_temporary_named;

  /// What the readers of standard input share (defined with them).
  struct StandardInput;

 private:
  std::shared_ptr<StandardInput> stdin_;
  std::vector<std::string> notes_;
  std::vector<std::string> cleaned_;  // folders, with clean_each_folder_once
};

}  // namespace gridpin
