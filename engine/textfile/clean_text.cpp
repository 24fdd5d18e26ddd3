#include <cstdint>
#include <cstring>

#include "gridpin/clean_text.h"

namespace gridpin {

namespace {

// Windows-1252 0x80..0x9F; the five bytes it leaves undefined map to the C1
// control of the same number, as the common decoders do.
constexpr char16_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr bool xml_allowed(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the UTF-8 sequence at s[i], or 0 when it is not well-formed
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t n = s.size() - i;
  auto cont = [&](std::size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

bool valid_utf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void clean_line(std::string_view s, std::string& out) {
  if (valid_utf8(s)) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n = utf8_sequence(s, i, cp);
      if (xml_allowed(cp)) out.append(s.data() + i, n);
      i += n;
    }
    return;
  }
  for (unsigned char c : s) {
    char32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = cp1252_high[c - 0x80];
    if (xml_allowed(cp)) put_utf8(out, cp);
  }
}

}  // namespace

void clean_text(std::string_view in, std::string& out) {
  // Each line decides on its own whether it is UTF-8 or Windows-1252, so a
  // log with one odd line keeps every other line byte for byte.
  while (!in.empty()) {
    std::size_t lf = in.find('\n');
    std::size_t take = lf == std::string_view::npos ? in.size() : lf + 1;
    clean_line(in.substr(0, take), out);
    in.remove_prefix(take);
  }
}

}  // namespace gridpin
