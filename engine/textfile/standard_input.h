#pragma once
// Standard input as both disk file systems hand it out. Not a public
// header: the POSIX and the Win32 file system each read the stream their
// own way, and share what makes it readable twice.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_error.h"
#include "gridpin/disk_file_system.h"

namespace gridpin {

/// What standard input is called in messages.
inline constexpr const char* stdin_name = "standard input";
inline constexpr const char* stdout_name = "standard output";

/// Standard input, shared by the readers made of it: the bytes the first
/// one took are kept, so the second reads the stream from its start again.
struct DiskFileSystem::StandardInput {
  int opens = 0;
  std::string kept;
  FileStamp stamp;
};

/// A reader's source of standard input: first what an earlier reader took,
/// then the stream itself, through read_stream.
class StdinSource : public ByteSource {
 public:
  StdinSource(std::shared_ptr<DiskFileSystem::StandardInput> in, bool first) : in_(std::move(in)), first_(first) {}

  std::ptrdiff_t read(char* buf, std::size_t n) final {
    if (!first_ && replayed_ < in_->kept.size()) {
      const std::size_t k = std::min(n, in_->kept.size() - replayed_);
      std::memcpy(buf, in_->kept.data() + replayed_, k);
      replayed_ += k;
      if (replayed_ == in_->kept.size()) std::string().swap(in_->kept);
      return static_cast<std::ptrdiff_t>(k);
    }
    replayed_ = 0;
    const std::ptrdiff_t got = read_stream(buf, n);
    // Only while no second reader has started is there anything to keep.
    if (got > 0 && first_ && in_->opens == 1) in_->kept.append(buf, static_cast<std::size_t>(got));
    return got;
  }
  std::string error() const final { return message_of(error_); }
  FileStamp stamp() const final { return in_->stamp; }
  bool read_once() const final { return true; }

 protected:
  /// Up to n bytes of the stream itself, 0 at its end, or -1 with error_ set.
  virtual std::ptrdiff_t read_stream(char* buf, std::size_t n) = 0;
  std::optional<FileError> error_;

 private:
  std::shared_ptr<DiskFileSystem::StandardInput> in_;
  bool first_;
  std::size_t replayed_ = 0;
};

}  // namespace gridpin
