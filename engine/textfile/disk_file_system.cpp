#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_error.h"
#include "gridpin/disk_file_system.h"
#include "standard_input.h"
#include "temporary_names.h"
#include "unique_fd.h"

namespace gridpin {

namespace {

std::string reason(int err) { return std::strerror(err); }

// Writes all of `data`, through short writes and interruptions; 0, or the
// errno of the write that failed.
int write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = retry_on_interrupt([&] { return ::write(fd, data, n); });
    if (put < 0) return errno;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return 0;
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh hidden name beside `path`, ".<name>.part-<pid>-<n>-<tick>", with
// as much of the name as the file system's limit of 255 bytes leaves room
// for: a long output name must not make its temporary name too long.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string suffix = ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(tick % 1000000007ULL);
  const std::string name = name_of(path);
  return folder_of(path) + "/." + name.substr(0, std::min(name.size(), 255 - 1 - suffix.size())) + suffix;
}

// Opens a new hidden file beside `path` under a temporary_name, with
// `flags` added to O_CREAT | O_EXCL; its name goes into `temp`. Empty, with
// errno set, when none could be made; EEXIST then means that no free name
// was found.
UniqueFd open_beside(const std::string& path, int flags, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(path);
    UniqueFd fd(::open(temp.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

// Opens a new file with no name in the folder of `path` (O_TMPFILE):
// whatever happens to the program, it cannot be left behind. Empty where
// the file system or the kernel cannot make one; errno then says why.
UniqueFd open_unnamed_beside(const std::string& path, int flags, mode_t mode) {
#ifdef O_TMPFILE
  return UniqueFd(::open(folder_of(path).c_str(), flags | O_TMPFILE | O_CLOEXEC, mode));
#else
  errno = EOPNOTSUPP;
  return UniqueFd();
#endif
}

// Errors of an O_TMPFILE open that mean "not here", not "not allowed".
bool unnamed_unsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT; }

// Gives the unnamed open file `fd` a hidden name beside `path`, which goes
// into `temp`; 0 or the errno of the link that failed.
int name_unnamed(int fd, const std::string& path, std::string& temp) {
#ifdef __linux__
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(path);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, only a process allowed to search any folder may link
    // a descriptor by itself.
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
#else
  (void)fd, (void)path, (void)temp;
  return EOPNOTSUPP;
#endif
}

// Why open_beside failed, from its errno.
std::string why_not_beside(const std::string& path, int err) {
  return err == EEXIST ? "no free temporary name in " + folder_of(path) : reason(err);
}

class DiskSource final : public ByteSource {
 public:
  DiskSource(UniqueFd fd, std::string path, FileStamp stamp)
      : fd_(std::move(fd)), path_(std::move(path)), stamp_(stamp) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    const ssize_t got = retry_on_interrupt([&] { return ::read(fd_.get(), buf, n); });
    if (got < 0) {
      error_ = FileError{path_, FileAction::reading, reason(errno)};
      return -1;
    }
    return got;
  }
  std::string error() const override { return message_of(error_); }
  FileStamp stamp() const override { return stamp_; }

 private:
  UniqueFd fd_;
  std::string path_;
  FileStamp stamp_;
  std::optional<FileError> error_;
};

// Its name is gone before the first byte is written: what a run puts here
// can never outlive the open file, whatever happens to the run.
class DiskScratch final : public ScratchFile {
 public:
  DiskScratch(UniqueFd fd, std::string output) : fd_(std::move(fd)), output_(std::move(output)) {}

  bool write(const char* data, std::size_t n) override {
    if (error_) return false;
    const int err = write_all(fd_.get(), data, n);
    return err == 0 || fail(err);
  }

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (error_) return -1;
    const ssize_t got = retry_on_interrupt([&] { return ::pread(fd_.get(), buf, n, read_at_); });
    if (got < 0) {
      fail(errno);
      return -1;
    }
    read_at_ += got;
    return got;
  }

  std::string error() const override { return message_of(error_); }

#ifdef __linux__
  // Only the first copy can say that the kernel cannot copy between these
  // two files (older kernels, other file systems, an output opened for
  // appending): nothing is copied yet, and the writer's buffer takes over.
  std::optional<int> copy_rest_to(int out, std::uint64_t most, std::uint64_t& copied) override {
    if (kernel_copy_ == KernelCopy::no) return std::nullopt;
    std::uint64_t left = most;
    while (left > 0) {
      const ssize_t put = retry_on_interrupt([&] {
        loff_t at = read_at_;
        return ::copy_file_range(fd_.get(), &at, out, nullptr, std::min<std::uint64_t>(left, 1 << 30), 0);
      });
      if (put > 0) {
        kernel_copy_ = KernelCopy::yes;
        read_at_ += put;
        copied += static_cast<std::uint64_t>(put);
        left -= static_cast<std::uint64_t>(put);
        continue;
      }
      if (put == 0) return 0;
      if (kernel_copy_ == KernelCopy::unknown &&
          (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
        kernel_copy_ = KernelCopy::no;
        return std::nullopt;
      }
      return errno;
    }
    return 0;
  }
#endif

 private:
  bool fail(int err) {
    error_ = FileError{output_, FileAction::writing, reason(err)};
    return false;
  }

  enum class KernelCopy { unknown, yes, no };

  UniqueFd fd_;
  std::string output_;
  off_t read_at_ = 0;
  KernelCopy kernel_copy_ = KernelCopy::unknown;
  std::optional<FileError> error_;
};

// A new file beside its target that replaces the target, in one step, only
// at commit: the target is either the old file or the whole new one. The
// file has no name until the commit where the file system allows it
// (`temp` empty); else it has its hidden name all along, and signals remove
// it. Both sinks of this file system, of text and of archives, write one.
class PendingFile {
 public:
  // `target` is the name the user gave, for messages; `resolved` the file
  // it leads to, which the new file replaces.
  PendingFile(UniqueFd fd, std::string temp, std::string target, std::string resolved)
      : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)), resolved_(std::move(resolved)) {
    if (!temp_.empty()) remembered_ = RememberedTemporary(temp_);
  }
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// The open file; -1 once committed, discarded or failed.
  int fd() const { return fd_.get(); }

  bool commit() {
    if (!fd_) return false;
    if (temp_.empty()) {
      // The name it gets now lives only until the rename below.
      if (const int err = name_unnamed(fd_.get(), resolved_, temp_)) return fail(err);
      remembered_ = RememberedTemporary(temp_);
    }
    if (const int err = fd_.close()) return fail(err);
    if (::rename(temp_.c_str(), resolved_.c_str()) != 0) return fail(errno);
    temp_.clear();
    remembered_.forget();
    return true;
  }

  void discard() {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    remembered_.forget();
  }

  /// Records the failure `err` and throws the file away; false.
  bool fail(int err) {
    error_ = FileError{target_, FileAction::writing, reason(err)};
    discard();
    return false;
  }

  std::string error() const { return message_of(error_); }

 private:
  UniqueFd fd_;
  std::string temp_;
  std::string target_;
  std::string resolved_;
  RememberedTemporary remembered_;
  std::optional<FileError> error_;
};

class DiskSink final : public ByteSink {
 public:
  explicit DiskSink(std::unique_ptr<PendingFile> file) : file_(std::move(file)) {}

  bool write(const char* data, std::size_t n) override {
    if (file_->fd() < 0) return false;
    const int err = write_all(file_->fd(), data, n);
    return err == 0 || file_->fail(err);
  }

  // A scratch file of this file system copies itself in, inside the
  // kernel; any other part comes through the writer's buffer.
  std::optional<bool> append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) override {
    if (file_->fd() < 0) return std::nullopt;
    const std::optional<int> err = part.copy_rest_to(file_->fd(), most, appended);
    if (!err) return std::nullopt;
    return *err == 0 || file_->fail(*err);
  }

  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }
  std::string error() const override { return file_->error(); }

 private:
  std::unique_ptr<PendingFile> file_;
};

// The same rule for an archive, whose writer goes back to earlier bytes.
class DiskPositionedSink final : public PositionedSink {
 public:
  explicit DiskPositionedSink(std::unique_ptr<PendingFile> file) : file_(std::move(file)) {}

  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    if (file_->fd() < 0) return false;
    while (n > 0) {
      const ssize_t put =
          retry_on_interrupt([&] { return ::pwrite(file_->fd(), data, n, static_cast<off_t>(offset)); });
      if (put < 0) return file_->fail(errno);
      data += put;
      n -= static_cast<std::size_t>(put);
      offset += static_cast<std::uint64_t>(put);
    }
    return true;
  }

  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }
  std::string error() const override { return file_->error(); }

 private:
  std::unique_ptr<PendingFile> file_;
};

// Standard input, read from its descriptor.
class PosixStdin final : public StdinSource {
 public:
  using StdinSource::StdinSource;

 private:
  std::ptrdiff_t read_stream(char* buf, std::size_t n) override {
    const ssize_t got = retry_on_interrupt([&] { return ::read(STDIN_FILENO, buf, n); });
    if (got < 0) {
      error_ = FileError{stdin_name, FileAction::reading, reason(errno)};
      return -1;
    }
    return got;
  }
};

// Standard output: each write goes out at once, and there is nothing to
// publish or to take back.
class StdoutSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t n) override {
    if (error_) return false;
    if (const int err = write_all(STDOUT_FILENO, data, n)) {
      error_ = FileError{stdout_name, FileAction::writing, reason(err)};
      return false;
    }
    return true;
  }
  std::optional<bool> append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) override {
    if (error_) return false;
    const std::optional<int> err = part.copy_rest_to(STDOUT_FILENO, most, appended);
    if (!err) return std::nullopt;
    if (*err != 0) error_ = FileError{stdout_name, FileAction::writing, reason(*err)};
    return *err == 0;
  }
  bool commit() override { return !error_; }
  void discard() override {}
  std::string error() const override { return message_of(error_); }

 private:
  std::optional<FileError> error_;
};

// Where a new document for `path` must go: the regular file that `path`
// leads to through any symbolic links, or, when nothing is there yet, the
// name the last link names (or `path` itself), if its folder exists.
// Renaming over a link would replace the link and leave the file it leads
// to as it was. The links under /proc are no files but a program's open
// streams: they are refused, as is anything that is not a regular file.
// Empty, with the reason in `why`, when there is no such place.
std::optional<std::string> resolve_target(const std::string& path, std::string& why) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        why = reason(errno);
        return std::nullopt;
      }
      struct stat folder {};
      const std::string where = folder_of(at);
      if (::stat(where.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        why = at == path ? "its folder " + where + " does not exist"
                         : "it leads to " + at + ", whose folder " + where + " does not exist";
        return std::nullopt;
      }
      return at;
    }
    if (S_ISREG(st.st_mode)) return at;
    if (S_ISDIR(st.st_mode)) {
      why = at == path ? "it is a folder" : "it leads to " + at + ", a folder";
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode) || at.rfind("/proc/", 0) == 0) {
      why = (at == path ? std::string("it is not a regular file")
                        : "it leads to " + at + ", which is not a regular file") +
            " (a device, a pipe or an open stream); to write to standard output, use -o -";
      return std::nullopt;
    }
    if (hops == 40) {
      why = "too many levels of symbolic links";
      return std::nullopt;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) {
      why = reason(errno);
      return std::nullopt;
    }
    // A link that grew since lstat is read again at the next hop.
    if (static_cast<std::size_t>(n) == link.size()) continue;
    link.resize(static_cast<std::size_t>(n));
    // The kernel resolves a relative link from the link's folder, ".."
    // included, so the two are joined as they are.
    const bool from_here = link.empty() || link[0] == '/' || at.find('/') == std::string::npos;
    at = from_here ? link : folder_of(at) + "/" + link;
  }
}

// Opens a regular file for reading from its start; empty, with the reason
// in `why`, when `path` is none.
UniqueFd open_regular(const std::string& path, struct stat& st, std::string& why) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    why = reason(errno);
    return UniqueFd();
  }
  // The run reads its input twice, which a pipe or a device cannot give.
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    return UniqueFd();
  }
#ifdef __linux__
  // The kernel's files look regular but are made as they are read, some
  // without end (/proc/self/pagemap).
  struct statfs fsinfo {};
  if (::fstatfs(fd.get(), &fsinfo) == 0 && (fsinfo.f_type == PROC_SUPER_MAGIC || fsinfo.f_type == SYSFS_MAGIC)) {
    why = "it is a file the kernel makes as it is read (/proc, /sys), not a file of data";
    return UniqueFd();
  }
#endif
  // O_NONBLOCK only kept the open of a FIFO from hanging; plain reads now.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

// The new file for a document or an archive that is to replace `path`:
// beside the file `path` leads to, with no name where that can be had.
// Mode 0666 through the umask: the finished file gets the permissions any
// newly created file would get. Empty, with the reason in `why`, when
// there is no such place.
std::unique_ptr<PendingFile> pending_file(const std::string& path, bool unnamed, std::string& why) {
  const std::optional<std::string> target = resolve_target(path, why);
  if (!target) return nullptr;
  std::string temp;
  UniqueFd fd;
  if (unnamed) fd = open_unnamed_beside(*target, O_WRONLY, 0666);
  if (!fd) {
    if (unnamed && !unnamed_unsupported(errno)) {
      why = reason(errno);
      return nullptr;
    }
    fd = open_beside(*target, O_WRONLY, 0666, temp);
    if (!fd) {
      why = why_not_beside(*target, errno);
      return nullptr;
    }
  }
  return std::make_unique<PendingFile>(std::move(fd), temp, path, *target);
}

}  // namespace

Opened<TextReader> DiskFileSystem::OpenTextFile(const std::string& path) {
  if (standard_streams && path == standard_stream) {
    const auto refuse = [&](std::string why) {
      return refused<TextReader>({stdin_name, FileAction::opening_for_reading, std::move(why)});
    };
    if (stdin_->opens == 2) return refuse("it can be read only once, and has been");
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0) return refuse(reason(errno));
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder, not a file");
    if (++stdin_->opens == 1) {
      stdin_->stamp = stamp_of(st);
      if (!S_ISREG(st.st_mode)) stdin_->stamp.size = 0;
    }
    Opened<TextReader> r;
    r.file = std::make_unique<TextReader>(std::make_unique<PosixStdin>(stdin_, stdin_->opens == 1), block_size);
    return r;
  }
  struct stat st {};
  std::string why;
  UniqueFd fd = open_regular(path, st, why);
  if (!fd) return refused<TextReader>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<TextReader> r;
  r.file = std::make_unique<TextReader>(std::make_unique<DiskSource>(std::move(fd), path, stamp_of(st)), block_size);
  return r;
}

Opened<TextWriter> DiskFileSystem::CreateTextFile(const std::string& path) {
  Opened<TextWriter> r;
  if (standard_streams && path == standard_stream) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0)
      return refused<TextWriter>({stdout_name, FileAction::opening_for_writing, reason(errno)});
    r.file = std::make_unique<TextWriter>(std::make_unique<StdoutSink>(), block_size);
    return r;
  }
  std::string why;
  std::unique_ptr<PendingFile> file = pending_file(path, unnamed_temporaries, why);
  if (!file) return refused<TextWriter>({path, FileAction::opening_for_writing, std::move(why)});
  r.file = std::make_unique<TextWriter>(std::make_unique<DiskSink>(std::move(file)), block_size);
  return r;
}

Opened<ByteSource> DiskFileSystem::OpenBinaryFile(const std::string& path) {
  struct stat st {};
  std::string why;
  UniqueFd fd = open_regular(path, st, why);
  if (!fd) return refused<ByteSource>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<ByteSource> r;
  r.file = std::make_unique<DiskSource>(std::move(fd), path, stamp_of(st));
  return r;
}

Opened<PositionedSink> DiskFileSystem::CreateBinaryFile(const std::string& path) {
  const auto refuse = [&](std::string why) {
    return refused<PositionedSink>({path, FileAction::opening_for_writing, std::move(why)});
  };
  if (standard_streams && path == standard_stream)
    return refused<PositionedSink>({stdout_name, FileAction::opening_for_writing,
                                    "an archive cannot be written to it, since it cannot go back to earlier bytes"});
  std::string why;
  std::unique_ptr<PendingFile> file = pending_file(path, unnamed_temporaries, why);
  if (!file) return refuse(why);
  Opened<PositionedSink> r;
  r.file = std::make_unique<DiskPositionedSink>(std::move(file));
  return r;
}

Opened<ScratchFile> DiskFileSystem::CreateScratchFile(const std::string& output) {
  // Beside standard output there is no folder: the system's temporary one
  // takes the scratch file then.
  std::string beside = output;
  if (standard_streams && output == standard_stream) {
    const char* tmp = std::getenv("TMPDIR");
    beside = std::string(tmp && *tmp ? tmp : "/tmp") + "/gridpin";
  }
  const std::string named = beside == output ? output : "a temporary file in " + folder_of(beside);
  UniqueFd fd;
  if (unnamed_temporaries) fd = open_unnamed_beside(beside, O_RDWR, 0600);
  if (!fd) {
    if (unnamed_temporaries && !unnamed_unsupported(errno))
      return refused<ScratchFile>({named, FileAction::opening_for_writing, reason(errno)});
    std::string temp;
    fd = open_beside(beside, O_RDWR, 0600, temp);
    if (!fd) return refused<ScratchFile>({named, FileAction::opening_for_writing, why_not_beside(beside, errno)});
    ::unlink(temp.c_str());
  }
  Opened<ScratchFile> r;
  r.file = std::make_unique<DiskScratch>(std::move(fd), named);
  return r;
}

bool DiskFileSystem::same_file(const std::string& a, const std::string& b) {
  // Standard input and output are streams of their own, whatever they are
  // connected to: a file replaced beside them does not change what they read.
  if (standard_streams && (a == standard_stream || b == standard_stream)) return false;
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string DiskFileSystem::shown_name(const std::string& path) const {
  return standard_streams && path == standard_stream ? stdin_name : path;
}

DiskFileSystem::DiskFileSystem() : stdin_(std::make_shared<StandardInput>()) {}
DiskFileSystem::~DiskFileSystem() = default;

}  // namespace gridpin
