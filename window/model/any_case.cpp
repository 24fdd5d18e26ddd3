#include "gridpin/any_case.h"

#include <cstdint>

namespace gridpin {

namespace {

// The next character of `s` from `at`: its code point, or for a byte that
// starts no UTF-8 sequence, the byte itself above the Unicode range, so it
// matches only itself.
char32_t next(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  const auto raw = [&] {
    ++at;
    return static_cast<char32_t>(0x110000 + b);
  };
  int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return raw();
  if (length == 1) return s[at++];
  char32_t c = b & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return raw();
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

// A letter's small form, for the scripts named in the header.
char32_t small(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (c == 0x178) return 0xFF;
    const bool even_capitals = c < 0x138 || (c >= 0x14A && c < 0x178);
    return (c % 2 == 0) == even_capitals ? c + 1 : c;
  }
  if (c >= 0x386 && c <= 0x3AB) {
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c != 0x3A2) return c + 32;
    return c;
  }
  if (c == 0x3C2) return 0x3C3;  // the final sigma is a sigma
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c % 2 == 0 ? c + 1 : c;
  return c;
}

}  // namespace

bool same_in_any_case(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (small(next(a, i)) != small(next(b, j))) return false;
  return i == a.size() && j == b.size();
}

}  // namespace gridpin
