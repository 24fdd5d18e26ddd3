#include <cstring>
#include <utility>

#include "textfile/textfile.h"

namespace gridpin {

namespace {

// A line of printable ASCII needs no cleaning; that is nearly every line of a
// GPS log, so this check is the whole cost of cleaning on the hot path.
bool plain_ascii(std::string_view s) {
  unsigned bad = 0;
  for (unsigned char c : s) bad |= static_cast<unsigned char>(c - 0x20) >= 0x60;
  return bad == 0;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<ByteSource> source, std::size_t block_size)
    : source_(std::move(source)),
      block_(new char[block_size < 16 ? 16 : block_size]),
      block_size_(block_size < 16 ? 16 : block_size) {
  stamp_ = source_->stamp();
}

TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;
TextReader::~TextReader() = default;

bool TextReader::fill() {
  if (eof_) return false;
  pos_ = 0;
  end_ = 0;
  std::ptrdiff_t n = source_->read(block_.get(), block_size_);
  if (n < 0) {
    error_ = source_->error();
    eof_ = true;
    return false;
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(n);
  bytes_read_ += end_;
  if (!started_) {
    started_ = true;
    if (end_ >= 3 && std::memcmp(block_.get(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    if (pos_ == end_) return fill();
  }
  return true;
}

bool TextReader::AtEndOfStream() {
  if (pos_ < end_) return false;
  return !fill();
}

std::string_view TextReader::finish_line(std::string_view raw) {
  ++line_number_;
  if (plain_ascii(raw)) return raw;
  clean_.clear();
  clean_text(raw, clean_);
  return clean_;
}

std::string_view TextReader::ReadLine() {
  carry_.clear();
  for (;;) {
    if (pos_ == end_ && !fill()) return finish_line(carry_);
    const char* base = block_.get();
    const char* start = base + pos_;
    std::size_t avail = end_ - pos_;
    // Look for LF first; a CR can only end the line earlier than that.
    const void* lf = std::memchr(start, '\n', avail);
    std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
    const void* cr = std::memchr(start, '\r', span);
    if (cr) span = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    if (!cr && !lf) {
      carry_.append(start, avail);
      pos_ = end_;
      continue;
    }
    pos_ += span + 1;
    if (cr) {
      if (pos_ == end_) {
        // The LF of a CR LF may open the next block, which overwrites this one.
        carry_.append(start, span);
        if (fill() && block_[pos_] == '\n') ++pos_;
        return finish_line(carry_);
      }
      if (base[pos_] == '\n') ++pos_;
    }
    if (carry_.empty()) return finish_line(std::string_view(start, span));
    carry_.append(start, span);
    return finish_line(carry_);
  }
}

std::string TextReader::ReadAll() {
  std::string raw;
  while (!AtEndOfStream()) {
    raw.append(block_.get() + pos_, end_ - pos_);
    pos_ = end_;
  }
  std::string out;
  clean_text(raw, out);
  return out;
}

}  // namespace gridpin
