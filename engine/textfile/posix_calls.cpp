// The disk file system's system calls on POSIX (Linux first: O_TMPFILE,
// copy_file_range, /proc and /sys are used where the kernel has them).

#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gridpin/paths.h"
#include "system_calls.h"

namespace gridpin::sys {

namespace {

// Calls `call`, a system call that returns -1 with errno set on failure,
// again for as long as a signal interrupts it before it did anything.
template <class Call>
auto retry_on_interrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::regular;
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

mode_t mode_for(Purpose purpose) { return purpose == Purpose::output ? 0666 : 0600; }
int access_for(Purpose purpose) { return purpose == Purpose::output ? O_WRONLY : O_RDWR; }

}  // namespace

Native no_file() { return -1; }

File::File(Native native) noexcept : native_(native < 0 ? -1 : native) {}

void File::reset(Native native) noexcept {
  if (native_ >= 0) ::close(native_);
  native_ = native;
}

// Not retried on EINTR: Linux frees the descriptor all the same, and a
// second close could hit one that another thread has just opened.
Code File::close() noexcept {
  const Native fd = release();
  return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

std::string reason(Code code) { return std::strerror(code); }

Code look(const std::string& path, Kind& kind, std::string& leads_to) {
  for (;;) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      kind = Kind::missing;
      return 0;
    }
    kind = kind_of(st.st_mode);
    // The links under /proc are no files but a program's open streams.
    if (kind == Kind::link && path.rfind("/proc/", 0) == 0) kind = Kind::other;
    if (kind != Kind::link) return 0;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    // A link that grew since lstat is looked at again.
    if (static_cast<std::size_t>(n) == link.size()) continue;
    link.resize(static_cast<std::size_t>(n));
    // The kernel resolves a relative link from the link's folder, ".."
    // included, so the two are joined as they are.
    leads_to = link.empty() || link[0] == '/' ? link : std::string(folder_part(path)) + link;
    return 0;
  }
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Replaceable replaceable(const std::string&, Code& code) {
  code = 0;
  return Replaceable::yes;
}

Code open_to_read(const std::string& path, File& file, Kind& kind, FileStamp& stamp) {
  File fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return errno;
  kind = kind_of(st.st_mode);
  stamp = stamp_of(st);
  if (kind != Kind::regular) return 0;
#ifdef __linux__
  // The kernel's files look regular but are made as they are read, some
  // without end (/proc/self/pagemap).
  struct statfs fsinfo {};
  if (::fstatfs(fd.get(), &fsinfo) == 0 && (fsinfo.f_type == PROC_SUPER_MAGIC || fsinfo.f_type == SYSFS_MAGIC)) {
    kind = Kind::kernel_file;
    return 0;
  }
#endif
  // O_NONBLOCK only kept the open of a FIFO from hanging; plain reads now.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file = std::move(fd);
  return 0;
}

std::ptrdiff_t read(Native file, char* buf, std::size_t n, Code& code) {
  const ssize_t got = retry_on_interrupt([&] { return ::read(file, buf, n); });
  if (got < 0) code = errno;
  return got;
}

std::ptrdiff_t read_at(Native file, std::uint64_t at, char* buf, std::size_t n, Code& code) {
  const ssize_t got = retry_on_interrupt([&] { return ::pread(file, buf, n, static_cast<off_t>(at)); });
  if (got < 0) code = errno;
  return got;
}

Code write_all(Native file, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = retry_on_interrupt([&] { return ::write(file, data, n); });
    if (put < 0) return errno;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

Code write_all_at(Native file, std::uint64_t at, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = retry_on_interrupt([&] { return ::pwrite(file, data, n, static_cast<off_t>(at)); });
    if (put < 0) return errno;
    data += put;
    n -= static_cast<std::size_t>(put);
    at += static_cast<std::uint64_t>(put);
  }
  return 0;
}

Code copy_range(Native from, std::uint64_t from_at, Native to, std::uint64_t most, std::uint64_t& copied) {
  copied = 0;
#ifdef __linux__
  const ssize_t put = retry_on_interrupt([&] {
    loff_t at = static_cast<loff_t>(from_at);
    return ::copy_file_range(from, &at, to, nullptr, std::min<std::uint64_t>(most, 1 << 30), 0);
  });
  if (put < 0) return errno;
  copied = static_cast<std::uint64_t>(put);
  return 0;
#else
  (void)from, (void)from_at, (void)to, (void)most;
  return ENOSYS;
#endif
}

// Older kernels, other file systems, an output opened for appending.
bool copy_unsupported(Code code) {
  return code == ENOSYS || code == EXDEV || code == EINVAL || code == EOPNOTSUPP || code == EBADF;
}

Native standard_input() { return STDIN_FILENO; }
Native standard_output() { return STDOUT_FILENO; }

Code look_at(Native file, Kind& kind, FileStamp& stamp) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return errno;
  kind = kind_of(st.st_mode);
  stamp = stamp_of(st);
  return 0;
}

// Mode 0666 through the umask for an output: the finished file gets the
// permissions any newly created file would get.
Code create_new(const std::string& path, Purpose purpose, File& file) {
  file = File(::open(path.c_str(), access_for(purpose) | O_CREAT | O_EXCL | O_CLOEXEC, mode_for(purpose)));
  return file ? 0 : errno;
}

bool name_taken(Code code) { return code == EEXIST; }

Code create_unnamed(const std::string& folder, Purpose purpose, File& file) {
#ifdef O_TMPFILE
  file = File(::open(folder.c_str(), access_for(purpose) | O_TMPFILE | O_CLOEXEC, mode_for(purpose)));
  return file ? 0 : errno;
#else
  (void)folder, (void)purpose, (void)file;
  return EOPNOTSUPP;
#endif
}

// Errors of an O_TMPFILE open that mean "not here", not "not allowed".
bool unnamed_unsupported(Code code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOENT; }

Code give_name(Native file, const std::string& path) {
#ifdef __linux__
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, only a process allowed to search any folder may link a
  // descriptor by itself.
  if (errno == ENOENT && ::linkat(file, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
#else
  (void)file, (void)path;
  return EOPNOTSUPP;
#endif
}

bool scratch_removed_on_close() { return false; }

Code remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

Code replace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Code identify(const std::string& path, Identity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return 0;
}

std::string program_file() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

std::string temporary_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace gridpin::sys
