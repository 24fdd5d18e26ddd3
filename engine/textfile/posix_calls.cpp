// The disk file system's system calls on POSIX (Linux first: O_TMPFILE,
// copy_file_range, /proc and /sys are used where the kernel has them).

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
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
#include <fstream>
#include <sstream>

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
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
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

std::string foreign_link_owner(const std::string& link) {
  struct stat st {
  }, folder{};
  if (::lstat(link.c_str(), &st) != 0 || ::stat(folder_of(link).c_str(), &folder) != 0) return {};
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return {};
  struct passwd entry {
  }, *found = nullptr;
  char buf[1024];
  if (::getpwuid_r(st.st_uid, &entry, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return "user " + std::to_string(st.st_uid);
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

Code copy_range_at(Native from, std::uint64_t from_at, Native to, std::uint64_t to_at, std::uint64_t most,
                   std::uint64_t& copied) {
  copied = 0;
#ifdef __linux__
  const ssize_t put = retry_on_interrupt([&] {
    loff_t in = static_cast<loff_t>(from_at), out = static_cast<loff_t>(to_at);
    return ::copy_file_range(from, &in, to, &out, std::min<std::uint64_t>(most, 1 << 30), 0);
  });
  if (put < 0) return errno;
  copied = static_cast<std::uint64_t>(put);
  return 0;
#else
  (void)from, (void)from_at, (void)to, (void)to_at, (void)most;
  return ENOSYS;
#endif
}

// Older kernels, other file systems, an output opened for appending.
bool copy_unsupported(Code code) {
  return code == ENOSYS || code == EXDEV || code == EINVAL || code == EOPNOTSUPP || code == EBADF;
}

Code sync_data(Native file) {
  return retry_on_interrupt([&] { return ::fdatasync(file); }) == 0 ? 0 : errno;
}

Code sync_folder(const std::string& folder) {
  File dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  // Some file systems cannot sync a folder: there is nothing more to do.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

void take_permissions(Native file, const std::string& earlier) {
  struct stat st {};
  if (::stat(earlier.c_str(), &st) != 0) return;
  // The owner first: a change of owner may clear the mode's bits. Only
  // root gives a file away; a user may give it a group of theirs. What
  // cannot be given stays as a new file has it.
  const bool owned = ::fchown(file, st.st_uid, st.st_gid) == 0;
  if (!owned && ::fchown(file, static_cast<uid_t>(-1), st.st_gid) != 0) errno = 0;
  ::fchmod(file, st.st_mode & 0777);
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

namespace {

// The whole of a small file of /proc (a few hundred bytes), read at once:
// empty when there is none.
std::string read_small(const std::string& path) {
  File fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  char buf[4096];
  for (Code code = 0; fd;) {
    const std::ptrdiff_t got = read(fd.get(), buf, sizeof buf, code);
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  return text;
}

// When the system booted, in seconds since 1970: the "btime" line of
// /proc/stat, read once (the file is long on a machine of many cores).
std::int64_t boot_time() {
  static const std::int64_t boot = [] {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);)
      if (line.rfind("btime ", 0) == 0) return static_cast<std::int64_t>(std::strtoll(line.c_str() + 6, nullptr, 10));
    return std::int64_t{0};
  }();
  return boot;
}

}  // namespace

std::int64_t process_start(unsigned long pid) {
  const std::string line = read_small("/proc/" + std::to_string(pid) + "/stat");
  // The program's name, in parentheses, may hold spaces and parentheses of
  // its own: the fields are counted after the last ")", the state being the
  // third, the start time (in clock ticks since boot) the 22nd.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22; ++n)
    if (!(fields >> field)) return 0;
  const long long ticks = std::strtoll(field.c_str(), nullptr, 10);
  const long hz = ::sysconf(_SC_CLK_TCK);
  const std::int64_t boot = boot_time();
  return boot > 0 && hz > 0 ? boot + ticks / hz : 0;
}

bool process_running(unsigned long pid, std::int64_t start) {
  // The boot time the start is counted from is itself made of the clock
  // and the time since boot, and moves by a second now and then.
  const std::int64_t now = process_start(pid);
  if (now != 0) return now - start <= 2 && start - now <= 2;
  // Without /proc only whether some process has that PID can be asked.
  if (process_start(static_cast<unsigned long>(::getpid())) == 0)
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  return false;
}

std::vector<std::string> temporary_candidates(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] == '.' && std::strstr(e->d_name + 1, ".part-")) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

bool own_regular_file(const std::string& path, std::int64_t& modified) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  modified = st.st_mtim.tv_sec;
  return true;
}

}  // namespace gridpin::sys
