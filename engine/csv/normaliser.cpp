#include "gridpin/normaliser.h"
#include "gridpin/xml_text.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    unsigned other = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // 16 bytes a step (SSE2 is part of every x86-64): each lane counts its
    // commas and quotes, summed once at the end. A line of 4 KiB at most
    // per round keeps the 8-bit lane counters from overflowing.
    const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      __m128i lane_commas = zero, lane_quotes = zero, markup = zero;
      const std::size_t round_end = std::min(n & ~std::size_t{15}, i + 255 * 16);
      for (; i < round_end; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        lane_commas = _mm_sub_epi8(lane_commas, _mm_cmpeq_epi8(v, comma));
        lane_quotes = _mm_sub_epi8(lane_quotes, _mm_cmpeq_epi8(v, quote));
        markup = _mm_or_si128(
            markup, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, gt)));
      }
      const __m128i c = _mm_sad_epu8(lane_commas, zero), q = _mm_sad_epu8(lane_quotes, zero);
      commas += static_cast<std::size_t>(_mm_cvtsi128_si32(c) + _mm_extract_epi16(c, 4));
      quotes += static_cast<std::size_t>(_mm_cvtsi128_si32(q) + _mm_extract_epi16(q, 4));
      other |= static_cast<unsigned>(_mm_movemask_epi8(markup));
    }
#endif
    for (; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      commas += c == ',';
      quotes += c == '"';
      other |= static_cast<unsigned>(c == '&') | (c == '<') | (c == '>');
    }
    if (quotes == 0 && other == 0) {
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
