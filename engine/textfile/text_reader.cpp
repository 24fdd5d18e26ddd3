#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "gridpin/clean_text.h"
#include "gridpin/simd8.h"
#include "gridpin/text_reader.h"

namespace gridpin {

namespace {

// A line of printable ASCII needs no cleaning; that is nearly every line of a
// GPS log, so this check is the whole cost of cleaning on the hot path.
bool plain_ascii(std::string_view s) {
  unsigned bad = 0;
  for (unsigned char c : s) bad |= static_cast<unsigned char>(c - 0x20) >= 0x60;
  return bad == 0;
}

// How the first line of [start, start + avail) ends: the bytes before its
// terminator, and the terminator, '\n' or '\r', or 0 when there is none.
struct LineEnd {
  std::size_t span;
  char end;
};

LineEnd find_line_end(const char* start, std::size_t avail) {
  // Look for LF first; a CR can only end the line earlier than that.
  const void* lf = std::memchr(start, '\n', avail);
  std::size_t span = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : avail;
  if (const void* cr = std::memchr(start, '\r', span))
    return {static_cast<std::size_t>(static_cast<const char*>(cr) - start), '\r'};
  return {span, lf ? '\n' : '\0'};
}

// Just past the last line end in [start, start + n), 0 when there is none.
std::size_t past_last_line_end(const char* start, std::size_t n) {
  while (n > 0 && start[n - 1] != '\n' && start[n - 1] != '\r') --n;
  return n;
}

// A line as it is handed out: printable ASCII as it stands, anything else
// cleaned into `clean`.
std::string_view cleaned(std::string_view raw, std::string& clean) {
  if (plain_ascii(raw)) return raw;
  clean.clear();
  clean_text(raw, clean);
  return clean;
}

}  // namespace

TextReader::TextReader(std::unique_ptr<ByteSource> source, std::size_t block_size)
    : source_(std::move(source)),
      block_(new char[block_size < 16 ? 16 : block_size]),
      block_size_(block_size < 16 ? 16 : block_size) {
  stamp_ = source_->stamp();
}

void TextReader::set_line_limit(std::size_t bytes) {
  line_limit_ = bytes;
  // A line is dropped once more of it than the limit is in hand without
  // its end; that may take a block past the limit, and a block more for
  // where the line starts in its block.
  source_->limit_lines(bytes + 2 * block_size_ + 1);
}

TextReader::TextReader(TextReader&&) noexcept = default;
TextReader& TextReader::operator=(TextReader&&) noexcept = default;
TextReader::~TextReader() = default;

bool TextReader::ReadChunk(std::string& spare, std::string_view& text, std::size_t want) {
  dropped_ = false;
  if (want == 0) want = 1;
  if (pos_ < end_ || fill()) {
    const char* start = block_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    // As ReadChunk cuts it: after the last line end among the first `want`
    // bytes. A CR that ends the block is left to ReadChunk, since its LF
    // may open the next block, which a view could not reach.
    if (avail >= want) {
      const std::size_t cut = past_last_line_end(start, want);
      if (cut > 0 && !(start[cut - 1] == '\r' && pos_ + cut == end_)) {
        pos_ += cut;
        if (start[cut - 1] == '\r' && block_[pos_] == '\n') ++pos_;
        text = std::string_view(start, cut);
        return true;
      }
    }
  }
  const bool got = ReadChunk(spare, want);
  text = spare;
  return got;
}

bool TextReader::fill() {
  if (eof_) return false;
  pos_ = 0;
  end_ = 0;
  std::ptrdiff_t n = source_->read(block_.get(), block_size_);
  if (n < 0) {
    failure_ = source_->failure();
    // A source that failed without saying what still failed.
    if (!failure_) failure_ = {"the input", FileAction::reading, "read failed"};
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
  return cleaned(raw, clean_);
}

// Past the end of the line being read, its terminator included (a CR LF
// whole, also when the LF opens the next block), holding none of it.
void TextReader::skip_rest_of_line() {
  for (;;) {
    if (pos_ == end_ && !fill()) return;
    const LineEnd line_end = find_line_end(block_.get() + pos_, end_ - pos_);
    if (!line_end.end) {
      pos_ = end_;
      continue;
    }
    pos_ += line_end.span + 1;
    if (line_end.end == '\r' && (pos_ < end_ || fill()) && block_[pos_] == '\n') ++pos_;
    return;
  }
}

std::string_view TextReader::ReadLine() {
  carry_.clear();
  dropped_ = false;
  for (;;) {
    if (pos_ == end_ && !fill()) return finish_line(carry_);
    const char* base = block_.get();
    const char* start = base + pos_;
    std::size_t avail = end_ - pos_;
    const LineEnd line_end = find_line_end(start, avail);
    const std::size_t span = line_end.span;
    if (!line_end.end) {
      if (carry_.size() + avail > line_limit_) {
        pos_ = end_;
        skip_rest_of_line();
        std::string().swap(carry_);
        dropped_ = true;
        return finish_line({});
      }
      carry_.append(start, avail);
      pos_ = end_;
      continue;
    }
    pos_ += span + 1;
    if (line_end.end == '\r') {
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

bool TextReader::ReadChunk(std::string& out, std::size_t want) {
  out.clear();
  dropped_ = false;
  if (want == 0) want = 1;
  // Bytes of `out` after its last line end: the line still being read.
  std::size_t open_line = 0;
  // Appends a piece of the block whose last `tail` bytes follow its last
  // line end (all of it when it has none). False, nothing appended, when
  // it would only make the open line longer than the limit.
  const auto take = [&](const char* start, std::size_t n, std::size_t tail) {
    if (tail == n) {
      if (open_line + n > line_limit_) return false;
      open_line += n;
    } else {
      open_line = tail;
    }
    out.append(start, n);
    pos_ += n;
    return true;
  };
  // A line too long to hold: what of it is in `out` goes, the rest is
  // skipped, and an empty line (a lone CR, which no LF can join) stands in
  // its place at the end of the chunk.
  const auto drop = [&] {
    out.resize(out.size() - open_line);
    skip_rest_of_line();
    out += '\r';
    dropped_ = true;
    return true;
  };
  for (;;) {
    if (pos_ == end_ && !fill()) return !out.empty();
    const char* start = block_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const std::size_t room = want > out.size() ? want - out.size() : 0;
    if (avail < room) {
      const std::size_t ends = past_last_line_end(start, avail);
      if (!take(start, avail, avail - ends)) return drop();
      continue;
    }
    // Enough bytes: cut after the last line end among them, or after the
    // first one past them when a line is longer than that.
    std::size_t cut = past_last_line_end(start, room);
    if (cut == 0) {
      const LineEnd line_end = find_line_end(start + room, avail - room);
      if (!line_end.end) {
        if (!take(start, avail, avail)) return drop();
        continue;
      }
      cut = room + line_end.span + 1;
    }
    out.append(start, cut);
    pos_ += cut;
    if (out.back() == '\r') {
      // The LF of a CR LF may open the next block.
      if (pos_ == end_ && !fill()) return true;
      if (block_[pos_] == '\n') ++pos_;
    }
    return true;
  }
}

bool TextReader::ReadLinesAt(std::uint64_t first, std::uint64_t from, std::uint64_t to, std::uint64_t end,
                             std::string& buffer, std::string_view& text, bool& dropped, FileFailure& failure) const {
  text = {};
  dropped = false;
  to = std::min(to, end);
  if (from >= to) return true;
  // The buffer holds the file's bytes [base, have): from the byte before the
  // block, which says whether a line begins at its first byte, to a little
  // past its end, where the last line usually ends, in one read.
  const std::uint64_t base = from > first ? from - 1 : from;
  std::uint64_t have = base;
  const auto read_up_to = [&](std::uint64_t upto) {
    upto = std::min(upto, end);
    buffer.resize(static_cast<std::size_t>(upto - base));
    while (have < upto) {
      const std::ptrdiff_t got =
          source_->read_at(have, buffer.data() + (have - base), static_cast<std::size_t>(upto - have), failure);
      if (got < 0) return false;
      // A file cut short meanwhile ends here; the run's second look at it
      // says that it changed.
      if (got == 0) {
        end = have;
        break;
      }
      have += static_cast<std::uint64_t>(got);
    }
    buffer.resize(static_cast<std::size_t>(have - base));
    return true;
  };
  constexpr std::uint64_t read_ahead = 512;
  if (!read_up_to(to + read_ahead)) return false;
  to = std::min(to, end);
  if (from >= to) return true;
  const auto byte = [&](std::uint64_t p) { return buffer[static_cast<std::size_t>(p - base)]; };
  // The first line end in [p, limit), or limit.
  const auto line_end_in = [&](std::uint64_t p, std::uint64_t limit) {
    const LineEnd e = find_line_end(buffer.data() + (p - base), static_cast<std::size_t>(limit - p));
    return e.end ? p + e.span : limit;
  };
  // Where the line after the line end at t begins, when the bytes say it
  // yet: a CR must be looked past, to an LF that makes it one line end.
  const auto after_end = [&](std::uint64_t t) -> std::optional<std::uint64_t> {
    if (byte(t) == '\n') return t + 1;
    if (t + 1 < have) return byte(t + 1) == '\n' ? t + 2 : t + 1;
    if (t + 1 == end) return t + 1;
    return std::nullopt;
  };
  // The first line of the block: at its start when the byte before ends a
  // line (a CR only when no LF follows it), else after the first line end
  // in it. A line that begins at or past `to` is the next block's.
  std::uint64_t start = from;
  if (from > first) {
    const char before = byte(from - 1);
    if (before == '\r' && byte(from) == '\n') {
      start = from + 1;
    } else if (before != '\n' && before != '\r') {
      const std::uint64_t t = line_end_in(from, to);
      if (t == to) return true;
      start = *after_end(t);  // t + 1 <= to < have, or t + 1 == end
    }
  }
  if (start >= to) return true;
  // Past the last line that begins in the block: the first line start at or
  // after `to`, reading on past the block for as long as that line lasts.
  std::uint64_t stop = 0;
  const char last = byte(to - 1);
  if (last == '\n' || to == end) {
    stop = to;
  } else if (last == '\r') {
    stop = byte(to) == '\n' ? to + 1 : to;
  } else {
    // The block's last line begins after the last line end before `to`;
    // looked for only when that line may be too long.
    std::optional<std::uint64_t> line;
    const auto last_line = [&] {
      if (!line) {
        line = start;
        for (std::uint64_t p = to - 1; p > start; --p) {
          if (byte(p - 1) == '\n' || byte(p - 1) == '\r') {
            line = p;
            break;
          }
        }
      }
      return *line;
    };
    // A line is too long when the bytes of it that come before the reader
    // block holding its end are more than the limit, as ReadChunk counts.
    const auto too_long = [&](std::uint64_t at) {
      const std::uint64_t block_start = at / block_size_ * block_size_;
      if (block_start < from || block_start - from < line_limit_) return false;
      return block_start > last_line() && block_start - last_line() > line_limit_;
    };
    std::uint64_t looked = to;
    for (;;) {
      const std::uint64_t t = line_end_in(looked, have);
      if (t < have) {
        if (too_long(t)) break;
        if (const std::optional<std::uint64_t> next = after_end(t)) {
          stop = *next;
          break;
        }
      } else if (have == end) {
        stop = end;
        break;
      } else if (too_long(have)) {
        break;
      }
      looked = std::max(looked, t == have ? have : t);
      // Past this the line is too long wherever it ends: room for it all at
      // once, so a long line is not copied over as the buffer grows.
      const std::uint64_t most = last_line() + line_limit_ + 2 * block_size_;
      if (have - base >= (1 << 20) && buffer.capacity() < most - base)
        buffer.reserve(static_cast<std::size_t>(std::min(most, end) - base));
      if (!read_up_to(std::min(most, have + std::max<std::uint64_t>(have - base, 64 << 10)))) return false;
    }
    if (stop == 0) {
      // It is left out, and an empty line stands in its place.
      buffer.resize(static_cast<std::size_t>(last_line() - base));
      buffer += '\r';
      dropped = true;
      text = std::string_view(buffer).substr(static_cast<std::size_t>(start - base));
      return true;
    }
  }
  text =
      std::string_view(buffer).substr(static_cast<std::size_t>(start - base), static_cast<std::size_t>(stop - start));
  return true;
}

namespace {

// The first byte of [s, s + n) that is not printable ASCII, n when there is
// none: a line end, or a byte that needs cleaning.
std::size_t first_not_printable(const char* s, std::size_t n) {
  // As signed bytes every byte from 0x80 up is negative, so "below 0x20"
  // catches the control bytes and the non-ASCII ones in one compare.
  const simd8 space = simd8::splat(0x20), del = simd8::splat(0x7F);
  auto stops = [&](simd8 v) { return (less_signed(v, space) | (v == del)).mask(); };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (const unsigned stop = stops(simd8::load(s + i)); stop != 0)
      return i + static_cast<std::size_t>(std::countr_zero(stop));
  // The last bytes, then zeros: a zero stops the scan at the text's end.
  return i + static_cast<std::size_t>(std::countr_zero(stops(simd8::load_tail(s + i, n - i, 0))));
}

}  // namespace

bool LineSplitter::next(std::string_view& line) {
  if (rest_.empty()) return false;
  // Nearly every line of a log is printable ASCII up to its end: one scan
  // finds the end and shows that nothing needs cleaning.
  const std::size_t stop = first_not_printable(rest_.data(), rest_.size());
  if (stop == rest_.size() || rest_[stop] == '\n' || rest_[stop] == '\r') {
    line = rest_.substr(0, stop);
    std::size_t used = stop == rest_.size() ? stop : stop + 1;
    if (stop < rest_.size() && rest_[stop] == '\r' && used < rest_.size() && rest_[used] == '\n') ++used;
    rest_.remove_prefix(used);
    return true;
  }
  const LineEnd line_end = find_line_end(rest_.data(), rest_.size());
  const std::string_view raw = rest_.substr(0, line_end.span);
  std::size_t used = line_end.span + (line_end.end ? 1 : 0);
  if (line_end.end == '\r' && used < rest_.size() && rest_[used] == '\n') ++used;
  rest_.remove_prefix(used);
  line = cleaned(raw, clean_);
  return true;
}

std::string TextReader::ReadAll(std::size_t most) {
  std::string raw;
  while (raw.size() < most && !AtEndOfStream()) {
    raw.append(block_.get() + pos_, end_ - pos_);
    pos_ = end_;
  }
  std::string out;
  clean_text(raw, out);
  return out;
}

}  // namespace gridpin
