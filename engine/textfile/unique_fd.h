#pragma once
// The disk file system's two POSIX tools: the one owner of an open
// descriptor, and the one loop that sits out interrupted system calls.
// Not a public header: no other code opens or closes descriptors.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace gridpin {

/// Owns an open file descriptor and closes it when destroyed, so that no
/// early return of an open can leak one. Move-only; empty holds -1.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  /// Closes the descriptor held, if any, and takes `fd` instead. A failure
  /// to close goes unheard: it is for files whose bytes no longer matter.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes now, for a file just written, whose close may be the first to
  /// report that its bytes did not reach the disk: 0, or the errno. Not
  /// retried on EINTR: Linux frees the descriptor all the same, and a
  /// second close could hit one that another thread has just opened.
  int close() noexcept {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

/// Calls `call`, a system call that returns -1 with errno set on failure,
/// again for as long as a signal interrupts it before it did anything.
template <class Call>
auto retry_on_interrupt(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace gridpin
