#include "gridpin/record_splitter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gridpin/normaliser.h"
#include "gridpin/simd8.h"

namespace gridpin {

namespace {

// Splits the normalised record `record` at every "," into `fields`
// (reused), empty fields kept, and turns every comma_placeholder back into
// "," in place. The views point into `record`.
void split_record(std::string& record, std::vector<std::string_view>& fields) {
  fields.clear();
  char* s = record.data();
  const std::size_t n = record.size();
  std::size_t start = 0;
  std::size_t i = 0;
  // One pass finds the separators and restores the quoted commas; a marked
  // comma is only turned back after the pass has gone by, so it never splits.
  // The last bytes are a step of their own, filled up with zeros, which
  // are neither.
  const simd8 comma = simd8::splat(','), mark = simd8::splat(comma_placeholder);
  auto step = [&](simd8 v) {
    for (unsigned commas = (v == comma).mask(); commas; commas &= commas - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(commas));
      fields.emplace_back(s + start, at - start);
      start = at + 1;
    }
    for (unsigned marks = (v == mark).mask(); marks; marks &= marks - 1)
      s[i + static_cast<std::size_t>(std::countr_zero(marks))] = ',';
  };
  for (; i + 16 <= n; i += 16) step(simd8::load(s + i));
  step(simd8::load_tail(s + i, n - i, 0));
  fields.emplace_back(s + start, n - start);
}

// The fields of a line holding no quote and no markup byte, when
// `clean` is found so; false, with `fields` left as it may be, at the first
// such byte.
bool split_clean_line(std::string_view line, count_t header_item_count, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* s = line.data();
  std::size_t n = line.size();
  std::size_t start = 0;
  std::size_t i = 0;
  // The last bytes are a step of their own, filled up with zeros, which
  // none of the compares takes.
  const simd8 comma = simd8::splat(','), quote = simd8::splat('"');
  const simd8 amp = simd8::splat('&'), lt = simd8::splat('<'), gt = simd8::splat('>');
  auto step = [&](simd8 v) {
    if (((v == quote) | (v == amp) | (v == lt) | (v == gt)).mask() != 0) return false;
    for (unsigned commas = (v == comma).mask(); commas; commas &= commas - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(commas));
      fields.emplace_back(s + start, at - start);
      start = at + 1;
    }
    return true;
  };
  for (; i + 16 <= n; i += 16)
    if (!step(simd8::load(s + i))) return false;
  if (!step(simd8::load_tail(s + i, n - i, 0))) return false;
  // Surplus trailing commas: `fields` holds the field before each comma,
  // so dropping the last comma makes the field before it the last one.
  std::size_t commas = fields.size();
  while (n > 0 && s[n - 1] == ',' && static_cast<count_t>(commas) + 1 > header_item_count) {
    --n;
    --commas;
  }
  if (commas < fields.size()) {
    fields.resize(commas);
    start = commas == 0 ? 0 : static_cast<std::size_t>(fields.back().data() + fields.back().size() - s) + 1;
  }
  fields.emplace_back(s + start, n - start);
  return true;
}

// fix_csv_data and split_record in one: the same count, and in `fields`
// the same fields. A comma-separated line with nothing to rewrite (no
// quote, "&", "<" or ">") is its own record: it is split where it stands in
// one scan, and the fields point into `file_data`. Any other line is
// normalised into `scratch` (reused) and split there. An empty record gives
// one empty field.
count_t fix_and_split(std::string_view file_data, count_t header_item_count, char separator, std::string& scratch,
                      std::vector<std::string_view>& fields) {
  if (separator == ',' && split_clean_line(file_data, header_item_count, fields)) {
    const std::string_view& last = fields.back();
    const bool empty = fields.size() == 1 && last.empty();
    return empty ? 0 : static_cast<count_t>(fields.size());
  }
  const count_t count = fix_csv_data(file_data, header_item_count, separator, scratch);
  split_record(scratch, fields);
  return count;
}

}  // namespace

RecordSplitter::Line RecordSplitter::through_line_splitter(count_t& count, RecordFields& fields) {
  lines_.reset(rest_);
  std::string_view line;
  lines_.next(line);
  rest_ = lines_.rest();
  if (line.empty()) return Line::empty;
  count = fix_and_split(line, header_item_count_, separator_, scratch_, views_);
  fields.assign(views_);
  return Line::record;
}

RecordSplitter::Line RecordSplitter::next(count_t& count, RecordFields& fields) {
  if (rest_.empty()) return Line::end;
  if (separator_ != ',') return through_line_splitter(count, fields);
  const char* s = rest_.data();
  const std::size_t n = rest_.size();
  // 32 bytes a step, in two 16-byte halves. A byte below the space, DEL or
  // a non-ASCII byte ends a printable line: one added to it, it is (as a
  // signed byte) below 0x21. A quote or "&" is 0x26 with bit 2 set, "<" or
  // ">" is 0x3E with bit 1 set.
  const simd8 one = simd8::splat(1), printable_from = simd8::splat(0x21);
  const simd8 bit2 = simd8::splat(4), quote_amp = simd8::splat(0x26);
  const simd8 bit1 = simd8::splat(2), lt_gt = simd8::splat(0x3E);
  const simd8 comma = simd8::splat(',');
  struct Masks {
    std::uint32_t stops, special, commas;
  };
  auto classify = [&](const char* p) {
    Masks m{};
    for (int half = 0; half < 2; ++half) {
      const simd8 v = simd8::load(p + 16 * half);
      const simd8 stop_v = less_signed(v + one, printable_from);
      const simd8 mark_v = ((v | bit2) == quote_amp) | ((v | bit1) == lt_gt);
      const int shift = 16 * half;
      m.stops |= std::uint32_t{stop_v.mask()} << shift;
      m.special |= std::uint32_t{(stop_v | mark_v).mask()} << shift;
      m.commas |= std::uint32_t{(v == comma).mask()} << shift;
    }
    return m;
  };
  // The commas' positions go straight into `fields`, whose room is kept
  // from line to line (one step puts at most 32).
  std::vector<std::ptrdiff_t>& bounds = fields.bounds_;
  std::size_t room = bounds.size();
  std::ptrdiff_t* cut = bounds.data() + 1;
  std::size_t k = 0, stop = n;
  for (std::size_t i = 0;; i += 32) {
    Masks m;
    if (i + 32 <= n) {
      m = classify(s + i);
    } else {
      // The text's last bytes are read from a copy, so that no load goes
      // past them; the line ends that fill it stop the line at the end.
      char tail[32];
      std::memset(tail, '\n', sizeof tail);
      if (i < n) std::memcpy(tail, s + i, n - i);
      m = classify(tail);
    }
    std::uint32_t commas = m.commas;
    if (m.special != 0) commas &= (std::uint32_t{1} << __builtin_ctz(m.special)) - 1;
    if (room < k + 34) {
      bounds.resize(2 * room + 64);
      room = bounds.size();
      cut = bounds.data() + 1;
    }
    for (; commas; commas &= commas - 1) cut[k++] = static_cast<std::ptrdiff_t>(i) + __builtin_ctz(commas);
    if (m.special != 0) {
      const int first = __builtin_ctz(m.special);
      // A quote or markup byte first: the line needs rewriting.
      if (((m.stops >> first) & 1) == 0) return through_line_splitter(count, fields);
      stop = std::min(n, i + static_cast<std::size_t>(first));
      break;
    }
  }
  // Any byte but CR or LF ending the run needs cleaning first.
  if (stop < n && s[stop] != '\n' && s[stop] != '\r') return through_line_splitter(count, fields);
  std::size_t used = stop == n ? n : stop + 1;
  if (stop < n && s[stop] == '\r' && used < n && s[used] == '\n') ++used;
  rest_.remove_prefix(used);
  if (stop == 0) return Line::empty;

  // Surplus trailing commas go while the record has more fields than the
  // header, as fix_csv_data takes them: a comma that ends the line drops
  // the empty field after it.
  std::ptrdiff_t end = static_cast<std::ptrdiff_t>(stop);
  while (k > 0 && cut[k - 1] + 1 == end && static_cast<count_t>(k) + 1 > header_item_count_) {
    --k;
    --end;
  }
  cut[k] = end;
  bounds[0] = -1;
  fields.base_ = s;
  fields.size_ = k + 1;
  count = end == 0 ? 0 : static_cast<count_t>(k) + 1;
  fields.readable_ahead_ = stop + 16 <= n;
  fields.in_place_ = true;
  return Line::record;
}

}  // namespace gridpin
