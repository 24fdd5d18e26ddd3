/*
 * Converts a colour between KML text and an integer with red in the lowest byte. GetOLEColour
 * normalises its text before hex_pair indexes into it, because hex_pair does no length check.
 */
#include "gridpin/colour.h"

#include "gridpin/ascii.h"

namespace gridpin {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The caller must make sure that at + 1 lies within the text. One bad digit makes the whole pair
// 0.
std::int32_t hex_pair(const std::string& s, std::size_t at) {
  int hi = hex_digit(s[at]), lo = hex_digit(s[at + 1]);
  if (hi < 0 || lo < 0) return 0;
  return hi * 16 + lo;
}

void put_pair(std::string& out, std::int32_t byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += digits[(byte >> 4) & 0xF];
  out += digits[byte & 0xF];
}

}  // namespace

std::string GetGoogleColour(const std::int32_t& InitColor) {
  std::string out = "FF";
  put_pair(out, (InitColor >> 16) & 0xFF);
  put_pair(out, (InitColor >> 8) & 0xFF);
  put_pair(out, InitColor & 0xFF);
  return out;
}

std::string normalise_colour(std::string_view text) {
  return ascii_upper(text.size() < 8 ? std::string_view("ff0000ff") : text);
}

std::int32_t GetOLEColour(std::string& InitColor) {
  InitColor = normalise_colour(InitColor);
  std::int32_t blue = hex_pair(InitColor, 2);
  std::int32_t green = hex_pair(InitColor, 4);
  std::int32_t red = hex_pair(InitColor, 6);
  // "FF0000FF" has blue 0, green 0 and red 255, which gives 255.
  return red + 256 * green + 65536 * blue;
}

}  // namespace gridpin
