#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "file_error.h"
#include "gridpin/disk_file_system.h"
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
  // two files (older kernels, other file systems): nothing is copied yet,
  // and the writer's buffer takes over.
  std::optional<int> copy_rest_to(int out) override {
    for (bool first = true;; first = false) {
      const ssize_t put = retry_on_interrupt([&] {
        loff_t at = read_at_;
        return ::copy_file_range(fd_.get(), &at, out, nullptr, std::size_t{1} << 30, 0);
      });
      if (put > 0) {
        read_at_ += put;
        continue;
      }
      if (put == 0) return 0;
      if (first && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP))
        return std::nullopt;
      return errno;
    }
  }
#endif

 private:
  bool fail(int err) {
    error_ = FileError{output_, FileAction::writing, reason(err)};
    return false;
  }

  UniqueFd fd_;
  std::string output_;
  off_t read_at_ = 0;
  std::optional<FileError> error_;
};

// Writes into a temporary file beside the target; commit renames it over
// the target, so the target is either the old file or the whole new one.
class DiskSink final : public ByteSink {
 public:
  DiskSink(UniqueFd fd, std::string temp, std::string target)
      : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)) {}
  ~DiskSink() override { discard(); }

  bool write(const char* data, std::size_t n) override {
    if (!fd_) return false;
    const int err = write_all(fd_.get(), data, n);
    return err == 0 || fail(err);
  }

  // A scratch file of this file system copies itself in, inside the
  // kernel; any other part comes through the writer's buffer.
  std::optional<bool> append(ScratchFile& part) override {
    if (!fd_) return std::nullopt;
    const std::optional<int> err = part.copy_rest_to(fd_.get());
    if (!err) return std::nullopt;
    return *err == 0 || fail(*err);
  }

  bool commit() override {
    if (!fd_) return false;
    if (const int err = fd_.close()) return fail(err);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
    return true;
  }

  void discard() override {
    fd_.reset();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::string error() const override { return message_of(error_); }

 private:
  bool fail(int err) {
    error_ = FileError{target_, FileAction::writing, reason(err)};
    discard();
    return false;
  }

  UniqueFd fd_;
  std::string temp_;
  std::string target_;
  std::optional<FileError> error_;
};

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

// Opens a new hidden file beside `path`, ".<name>.part-<pid>-<n>-<tick>",
// with `flags` added to O_CREAT | O_EXCL; its name goes into `temp`. Empty,
// with errno set, when none could be made; EEXIST then means that no free
// name was found.
UniqueFd open_beside(const std::string& path, int flags, mode_t mode, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = folder_of(path) + "/." + name_of(path) + ".part-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    temp = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(tick % 1000000007ULL);
    UniqueFd fd(::open(temp.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

// Why open_beside failed, from its errno.
std::string why_not_beside(const std::string& path, int err) {
  return err == EEXIST ? "no free temporary name in " + folder_of(path) : reason(err);
}

}  // namespace

Opened<TextReader> DiskFileSystem::OpenTextFile(const std::string& path) {
  const auto refuse = [&](std::string why) {
    return refused<TextReader>({path, FileAction::opening_for_reading, std::move(why)});
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return refuse(reason(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse(reason(errno));
  // The run reads its input twice, which a pipe or a device cannot give.
  if (!S_ISREG(st.st_mode))
    return refuse(S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
  // O_NONBLOCK only kept the open of a FIFO from hanging; plain reads now.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  Opened<TextReader> r;
  r.file = std::make_unique<TextReader>(std::make_unique<DiskSource>(std::move(fd), path, stamp_of(st)), block_size);
  return r;
}

Opened<TextWriter> DiskFileSystem::CreateTextFile(const std::string& path) {
  const auto refuse = [&](std::string why) {
    return refused<TextWriter>({path, FileAction::opening_for_writing, std::move(why)});
  };
  struct stat st {};
  // Renaming over a device or a pipe would replace it with a plain file.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return refuse(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
  // Mode 0666 through the umask: the finished file gets the permissions
  // any newly created file would get.
  std::string temp;
  UniqueFd fd = open_beside(path, O_WRONLY, 0666, temp);
  if (!fd) return refuse(why_not_beside(path, errno));
  Opened<TextWriter> r;
  r.file = std::make_unique<TextWriter>(std::make_unique<DiskSink>(std::move(fd), temp, path), block_size);
  return r;
}

Opened<ScratchFile> DiskFileSystem::CreateScratchFile(const std::string& output) {
  std::string temp;
  UniqueFd fd = open_beside(output, O_RDWR, 0600, temp);
  if (!fd) return refused<ScratchFile>({output, FileAction::opening_for_writing, why_not_beside(output, errno)});
  ::unlink(temp.c_str());
  Opened<ScratchFile> r;
  r.file = std::make_unique<DiskScratch>(std::move(fd), output);
  return r;
}

bool DiskFileSystem::same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace gridpin
