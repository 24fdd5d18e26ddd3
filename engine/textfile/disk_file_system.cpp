#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "textfile/textfile.h"

namespace gridpin {

namespace {

std::string reason(int err) { return std::strerror(err); }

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
  DiskSource(int fd, std::string path, FileStamp stamp) : fd_(fd), path_(std::move(path)), stamp_(stamp) {}
  ~DiskSource() override { ::close(fd_); }
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      error_ = "Cannot read " + path_ + ": " + reason(errno);
      return -1;
    }
  }
  std::string error() const override { return error_; }
  FileStamp stamp() const override { return stamp_; }

 private:
  int fd_;
  std::string path_;
  FileStamp stamp_;
  std::string error_;
};

// Writes into a temporary file beside the target; commit renames it over
// the target, so the target is either the old file or the whole new one.
class DiskSink final : public ByteSink {
 public:
  DiskSink(int fd, std::string temp, std::string target)
      : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
  ~DiskSink() override { discard(); }
  DiskSink(const DiskSink&) = delete;
  DiskSink& operator=(const DiskSink&) = delete;

  bool write(const char* data, std::size_t n) override {
    if (fd_ < 0) return false;
    while (n > 0) {
      ssize_t put = ::write(fd_, data, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      data += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }

  bool commit() override {
    if (fd_ < 0) return false;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
    return true;
  }

  void discard() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::string error() const override { return error_; }

 private:
  bool fail(int err) {
    error_ = "Cannot write " + target_ + ": " + reason(err);
    discard();
    return false;
  }

  int fd_;
  std::string temp_;
  std::string target_;
  std::string error_;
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

}  // namespace

Opened<TextReader> DiskFileSystem::OpenTextFile(const std::string& path) {
  Opened<TextReader> r;
  const std::string prefix = "Cannot open " + path + " for reading: ";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    r.error = prefix + reason(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = prefix + reason(errno);
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    // The run reads its input twice, which a pipe or a device cannot give.
    r.error = prefix + (S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
    ::close(fd);
    return r;
  }
  // O_NONBLOCK only kept the open of a FIFO from hanging; plain reads now.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  r.file = std::make_unique<TextReader>(std::make_unique<DiskSource>(fd, path, stamp_of(st)), block_size);
  return r;
}

Opened<TextWriter> DiskFileSystem::CreateTextFile(const std::string& path) {
  Opened<TextWriter> r;
  const std::string prefix = "Cannot open " + path + " for writing: ";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Renaming over a device or a pipe would replace it with a plain file.
    r.error = prefix + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    return r;
  }
  static std::atomic<unsigned> counter{0};
  const std::string folder = folder_of(path);
  const std::string stem = folder + "/." + name_of(path) + ".part-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string temp = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                       std::to_string(tick % 1000000007ULL);
    // Mode 0666 through the umask: the finished file gets the permissions
    // any newly created file would get.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      r.file = std::make_unique<TextWriter>(std::make_unique<DiskSink>(fd, temp, path), block_size);
      return r;
    }
    if (errno != EEXIST) {
      r.error = prefix + reason(errno);
      return r;
    }
  }
  r.error = prefix + "no free temporary name in " + folder;
  return r;
}

bool DiskFileSystem::same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace gridpin
