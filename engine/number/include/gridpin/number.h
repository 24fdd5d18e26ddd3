#pragma once
// Numbers in one place: how a field's text is read as a number and how a
// computed number is written back. Nothing here looks at the locale, so a
// comma-decimal desktop writes the same KML as any other.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gridpin/simd8.h"

namespace gridpin {

/// `text` without the spaces before and after it. Inline, and a value with
/// none (nearly every one) is given back after two comparisons.
inline std::string_view trim_spaces(std::string_view text) {
  if (text.empty() || (text.front() != ' ' && text.back() != ' ')) return text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// Reads `text` as a plain decimal number: optional spaces, an optional "+"
/// or "-", digits with an optional "." fraction (".5" and "5." included),
/// optional spaces. No exponent, no decimal comma, no "inf"/"nan", nothing
/// that overflows a double. Anything else gives no value.
std::optional<double> parse_number(std::string_view text);

/// Reads a number whose one "," stands for the decimal point ("52,1234"; no
/// "." in it) as parse_number reads it with a "." there.
std::optional<double> parse_decimal_comma(std::string_view text);

/// parse_number, and with `decimal_comma` also parse_decimal_comma. Inline:
/// the plain number of a comma-separated file pays nothing for it.
inline std::optional<double> parse_number(std::string_view text, bool decimal_comma) {
  auto v = parse_number(text);
  if (v || !decimal_comma) return v;
  return parse_decimal_comma(text);
}

/// With `decimal_comma`, when `text` is a number whose one "," stands for
/// the decimal point, puts a "." in its place and returns true.
bool decimal_comma_to_point(std::string& text, bool decimal_comma);

/// Appends the number text form of `value`: plain decimal with "." as the
/// decimal point, a leading "-" when negative, never an exponent, at most 15
/// significant digits, no trailing zeros or trailing point, never "-0".
/// `value` must be finite (parse_number never yields anything else).
void append_number(std::string& out, double value);

/// Reads `text` as a number (parse_number), rounds an exact half to the even
/// neighbour and gives the result when it fits a 16-bit signed integer;
/// otherwise no value.
std::optional<std::int16_t> to_int16(std::string_view text);
/// The same for a 32-bit signed integer.
std::optional<std::int32_t> to_int32(std::string_view text);

/// Room write_signed_decimal needs at `out`.
inline constexpr std::size_t max_signed_decimal = 40;

/// Writes the number text form of the plain decimal `text` (as
/// parse_number reads it) with its sign set to `negative` into `out`, straight
/// from the digits, and returns its length; 0 when the text is no plain
/// decimal or has more than 15 significant digits, and so needs the round
/// trip through a double (parse_number, append_number) to reach that form.
/// Zero is written "0", never "-0". This keeps the number formatting off
/// nearly every coordinate of a log.
std::size_t write_signed_decimal(std::string_view text, bool negative, char* out);

/// When `text` is an unsigned plain decimal of at most 15 digits whose first
/// digit is not 0 ("23.149066", "18.630610", "7"), gives its number text
/// form without a sign: `text` itself less any trailing zeros of the
/// fraction and a point left bare. Otherwise an empty view, and
/// write_signed_decimal decides. Such a value is never zero, so the sign of
/// a direction letter goes on as a "-" before it, and the digits need no copy.
constexpr std::string_view short_decimal_form(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0 || n > 16 || text[0] < '1' || text[0] > '9') return {};
  std::size_t point = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (c != '.' || point != 0) return {};
    point = i;
  }
  if (point == 0) return n <= 15 ? text : std::string_view();
  // With the point, 16 characters hold at most 15 digits; the first digit
  // stops the run of zeros.
  std::size_t e = n;
  while (text[e - 1] == '0') --e;
  if (text[e - 1] == '.') --e;
  return text.substr(0, e);
}

/// short_decimal_form of a value with 16 bytes readable from its start (it
/// lies in a longer text): the same result, from one 16-byte step.
inline std::string_view short_decimal_form_ahead(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0 || n > 16) return {};
  const simd8 v = simd8::load(text.data());
  const unsigned valid = simd::first_bytes(n);
  // A byte less "0" is a digit when it is 9 or below, unsigned.
  const simd8 below_ten = sub_saturated(v - simd8::splat('0'), simd8::splat(9));
  const unsigned digits = (below_ten == simd8::splat(0)).mask() & valid;
  const unsigned points = (v == simd8::splat('.')).mask() & valid;
  const unsigned zeros = (v == simd8::splat('0')).mask() & valid;
  // Digits and at most one point, the first a digit other than 0.
  if ((digits | points) != valid || (points & (points - 1)) != 0 || (digits & ~zeros & 1) == 0) return {};
  if (points == 0) return n <= 15 ? text : std::string_view();
  // The trailing zeros go, then a point left bare; the first digit is no 0.
  std::size_t e = 32 - static_cast<std::size_t>(std::countl_zero(valid & ~zeros));
  if (text[e - 1] == '.') --e;
  return text.substr(0, e);
}

/// Appends the decimal form of a whole number ("-" before a negative one).
void append_integer(std::string& out, std::int64_t value);

}  // namespace gridpin
