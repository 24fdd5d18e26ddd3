#include "gridpin/normaliser.h"

#include <algorithm>

#include "gridpin/simd8.h"
#include "gridpin/xml_text.h"

namespace gridpin {

namespace {

// Bytes the normaliser has to look at; everything else is copied in runs.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    special[static_cast<unsigned char>('&')] = true;
    special[static_cast<unsigned char>('<')] = true;
    special[static_cast<unsigned char>('>')] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>(',')] = true;
  }
};
constexpr SpecialTable table;

// The record of a line that holds quotes or markup, or whose separator is
// not ",". With Comma, "," separates; otherwise `separator` does and every
// "," belongs to a value.
template <bool Comma>
count_t normalise_marked(const char* s, std::size_t n, std::size_t quotes, count_t header_item_count, char separator,
                         std::string& out) {
  // Quotes pair strictly in order, so only the last of an odd number of
  // quotes stays unpaired; it and everything after it are taken as they are.
  std::size_t paired = quotes & ~std::size_t{1};
  std::size_t seen = 0;
  bool inside = false;
  count_t commas = 0;

  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !table.special[static_cast<unsigned char>(s[run])] && (Comma || s[run] != separator)) ++run;
    out.append(s + i, run - i);
    if (run == n) break;
    switch (s[run]) {
      case '&':
      case '<':
      case '>': out += xml_entity(s[run]); break;
      case ',':
        if (!Comma || inside) {
          out += comma_placeholder;
        } else {
          out += ',';
          ++commas;
        }
        break;
      case '"':
        if (seen < paired) {
          inside = !inside;
        } else {
          out += '"';
        }
        ++seen;
        break;
      default:  // the separator of a file not separated by ","
        if (inside) {
          out += separator;
        } else {
          out += ',';
          ++commas;
        }
        break;
    }
    i = run + 1;
  }

  // Surplus trailing commas: only real separators count as fields.
  while (!out.empty() && out.back() == ',' && commas + 1 > header_item_count) {
    out.pop_back();
    --commas;
  }
  return out.empty() ? 0 : commas + 1;
}

// The record of a comma-separated line.
count_t fix_comma_data(std::string_view file_data, count_t header_item_count, std::string& out) {
  out.clear();
  std::size_t n = file_data.size();
  const char* s = file_data.data();

  // Nearly every record of a logger holds no quote, "&", "<" or ">": then
  // the record is its own normal form, and one scan counting the commas is
  // all the work there is.
  std::size_t quotes = 0;
  {
    std::size_t commas = 0;
    std::size_t i = 0;
    // 16 bytes a step: each lane counts its commas and quotes, summed once
    // a round. A round of at most 255 steps (4 KiB) keeps the 8-bit lane
    // counters from overflowing. The last bytes are a step of the last
    // round, filled up with zeros, which none of the compares takes.
    const simd8 comma = simd8::splat(','), quote = simd8::splat('"');
    const simd8 amp = simd8::splat('&'), lt = simd8::splat('<'), gt = simd8::splat('>');
    const simd8 zero = simd8::splat(0);
    simd8 lane_commas = zero, lane_quotes = zero, markup = zero;
    auto step = [&](simd8 v) {
      lane_commas = lane_commas - (v == comma);
      lane_quotes = lane_quotes - (v == quote);
      markup = markup | (v == amp) | (v == lt) | (v == gt);
    };
    auto end_round = [&] {
      commas += lane_commas.sum();
      quotes += lane_quotes.sum();
      lane_commas = zero;
      lane_quotes = zero;
    };
    const std::size_t steps_end = n & ~std::size_t{15};
    for (;;) {
      const std::size_t round_end = std::min(steps_end, i + 254 * 16);
      for (; i < round_end; i += 16) step(simd8::load(s + i));
      if (i == steps_end) break;
      end_round();
    }
    step(simd8::load_tail(s + i, n - i, 0));
    end_round();
    if (quotes == 0 && markup.mask() == 0) {
      while (n > 0 && s[n - 1] == ',' && static_cast<count_t>(commas) + 1 > header_item_count) {
        --n;
        --commas;
      }
      out.assign(s, n);
      return n == 0 ? 0 : static_cast<count_t>(commas) + 1;
    }
  }

  return normalise_marked<true>(s, n, quotes, header_item_count, ',', out);
}

}  // namespace

count_t fix_csv_data(std::string_view file_data, count_t header_item_count, char separator, std::string& out) {
  if (separator == ',') return fix_comma_data(file_data, header_item_count, out);
  out.clear();
  const std::size_t quotes = static_cast<std::size_t>(std::count(file_data.begin(), file_data.end(), '"'));
  return normalise_marked<false>(file_data.data(), file_data.size(), quotes, header_item_count, separator, out);
}

}  // namespace gridpin
