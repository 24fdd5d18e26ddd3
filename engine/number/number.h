#pragma once
// Numbers in one place: how a field's text is read as a number and how a
// computed number is written back. Nothing here looks at the locale, so a
// comma-decimal desktop writes the same KML as any other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gridpin {

/// Reads `text` as a plain decimal number: optional spaces, an optional "+"
/// or "-", digits with an optional "." fraction (".5" and "5." included),
/// optional spaces. No exponent, no decimal comma, no "inf"/"nan", nothing
/// that overflows a double. Anything else gives no value.
std::optional<double> parse_number(std::string_view text);

/// Appends the number text form of `value`: plain decimal with "." as the
/// decimal point, a leading "-" when negative, never an exponent, at most 15
/// significant digits, no trailing zeros or trailing point, never "-0".
/// `value` must be finite (parse_number never yields anything else).
void append_number(std::string& out, double value);

/// The number text form of `value` as a new string (see append_number).
std::string number_text(double value);

/// Reads `text` as a number (parse_number), rounds an exact half to the even
/// neighbour and gives the result when it fits a 16-bit signed integer;
/// otherwise no value.
std::optional<std::int16_t> to_int16(std::string_view text);

/// Appends the decimal form of a whole number ("-" before a negative one).
void append_integer(std::string& out, std::int64_t value);

}  // namespace gridpin
