/*
 * Gathers output in one buffer and hands it to the sink in large pieces, in the order it was
 * given. Every path that bypasses the buffer flushes it first, so bytes never overtake earlier
 * ones. The first failure recorded makes later writes return false, and close() then discards
 * instead of committing.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "gridpin/text_writer.h"

namespace gridpin {

TextWriter::TextWriter(std::unique_ptr<ByteSink> sink, std::size_t buffer_size)
    : sink_(std::move(sink)), buffer_size_(buffer_size < 16 ? 16 : buffer_size) {
  buffer_.reserve(buffer_size_);
}

TextWriter::TextWriter(TextWriter&&) noexcept = default;
TextWriter& TextWriter::operator=(TextWriter&&) noexcept = default;

TextWriter::~TextWriter() {
  // A moved-from writer holds no sink, hence the null test.
  if (sink_ && !done_) sink_->discard();
}

bool TextWriter::fail(const FileFailure& failure) {
  failure_ = failure;
  // A sink that failed without saying what still failed.
  if (!failure_) failure_ = {"the output", FileAction::writing, "write failed"};
  return false;
}

bool TextWriter::flush() {
  if (failed()) return false;
  if (!buffer_.empty() && !sink_->write(buffer_.data(), buffer_.size())) fail(sink_->failure());
  buffer_.clear();
  return !failed();
}

bool TextWriter::writeline(std::string_view text) {
  if (failed() || done_) return false;
  // With a 16-byte buffer holding 10, a text of 5 needs 17 with its CR LF, so the 10 go out first.
  // A text of 15 can never fit: this flush has emptied the buffer before the direct write below.
  if (buffer_.size() + text.size() + 2 > buffer_size_ && !flush()) return false;
  if (text.size() + 2 > buffer_size_) {
    // A block larger than the buffer goes straight through.
    if (!sink_->write(text.data(), text.size())) return fail(sink_->failure());
    buffer_ += "\r\n";
    return true;
  }
  buffer_ += text;
  buffer_ += "\r\n";
  return true;
}

bool TextWriter::write(std::string_view text) {
  if (failed() || done_) return false;
  if (buffer_.size() + text.size() > buffer_size_ && !flush()) return false;
  if (text.size() > buffer_size_) {
    return sink_->write(text.data(), text.size()) || fail(sink_->failure());
  }
  buffer_ += text;
  return true;
}

bool TextWriter::append(ScratchFile& part) {
  std::uint64_t appended = 0;
  // One call may append only a piece, so only a call that adds nothing marks the end.
  do {
    if (!append(part, UINT64_MAX, appended)) return false;
  } while (appended != 0);
  return true;
}

bool TextWriter::append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) {
  appended = 0;
  if (failed() || done_ || !flush()) return false;
  if (std::optional<bool> done = sink_->append(part, most, appended)) return *done || fail(sink_->failure());
  // The buffer is empty now: the part comes through it a buffer at a time.
  buffer_.resize(buffer_size_);
  while (appended < most) {
    // The minimum is taken in 64 bits, so the narrowing cannot cut off a large `most`.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), most - appended));
    const std::ptrdiff_t got = part.read(buffer_.data(), want);
    if (got < 0) {
      fail(part.failure());
      break;
    }
    if (got == 0) break;
    if (!sink_->write(buffer_.data(), static_cast<std::size_t>(got))) {
      fail(sink_->failure());
      break;
    }
    appended += static_cast<std::uint64_t>(got);
  }
  buffer_.clear();
  return !failed();
}

ByteSink* TextWriter::positioned_sink() {
  // A sink that is not positioned is turned away before the flush, leaving the buffer as it was.
  if (failed() || done_ || !sink_->positioned() || !flush()) return nullptr;
  return sink_.get();
}

bool TextWriter::close() {
  if (done_) return !failed();
  done_ = true;
  // After an earlier failure flush() returns false at once, so commit() is never reached.
  if (flush() && !sink_->commit()) fail(sink_->failure());
  if (failed()) sink_->discard();
  return !failed();
}

void TextWriter::discard() {
  if (done_) return;
  done_ = true;
  buffer_.clear();
  sink_->discard();
}

}  // namespace gridpin
