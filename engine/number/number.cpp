#include "gridpin/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

namespace gridpin {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::size_t write_signed_decimal(std::string_view text, bool negative, char* out) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b < e && (text[b] == '+' || text[b] == '-')) ++b;
  std::size_t i = b;
  while (i < e && is_digit(text[i])) ++i;
  const std::size_t whole_end = i;
  std::size_t fraction = i;
  if (i < e && text[i] == '.') {
    fraction = ++i;
    while (i < e && is_digit(text[i])) ++i;
  }
  const std::size_t fraction_end = i;
  if (i != e || (whole_end == b && fraction_end == fraction)) return 0;

  // A plain decimal of at most 15 significant digits in the range where a
  // double is normal reads into a double that prints back at 15 digits as
  // the same digits, so the round trip would only drop spaces, the old sign
  // and surplus zeros: that is done here straight on the digits.
  std::size_t whole = b;
  while (whole < whole_end && text[whole] == '0') ++whole;
  std::size_t last = fraction_end;
  while (last > fraction && text[last - 1] == '0') --last;
  const std::size_t whole_digits = whole_end - whole, fraction_digits = last - fraction;
  std::size_t significant = whole_digits + fraction_digits;
  if (whole_digits == 0) {
    std::size_t zeros = 0;
    while (zeros < fraction_digits && text[fraction + zeros] == '0') ++zeros;
    if (zeros > 20) return 0;
    significant -= zeros;
  }
  if (significant > 15) return 0;

  char* o = out;
  if (significant == 0) {
    *o++ = '0';  // never "-0"
    return 1;
  }
  if (negative) *o++ = '-';
  if (whole_digits) {
    o = std::copy_n(text.data() + whole, whole_digits, o);
  } else {
    *o++ = '0';
  }
  if (fraction_digits) {
    *o++ = '.';
    o = std::copy_n(text.data() + fraction, fraction_digits, o);
  }
  return static_cast<std::size_t>(o - out);
}

std::optional<double> parse_number(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return std::nullopt;

  bool negative = false;
  if (text[b] == '+' || text[b] == '-') {
    negative = text[b] == '-';
    ++b;
  }
  // Validate the shape ourselves: from_chars alone would accept "inf",
  // "nan" and hexadecimal forms that a GPS field never means.
  std::size_t digits = 0, fraction_digits = 0;
  bool point = false;
  std::uint64_t mantissa = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (is_digit(text[i])) {
      ++digits;
      fraction_digits += point;
      mantissa = mantissa * 10 + static_cast<unsigned>(text[i] - '0');
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;

  // Up to 15 digits the digits form an integer a double holds exactly, and
  // so does 10^k up to k = 22: one division, correctly rounded, gives the
  // very double from_chars gives, at a fraction of its cost. GPS fields
  // nearly always fit.
  if (digits <= 15 && fraction_digits < std::size(exact_powers_of_ten)) {
    const double v = static_cast<double>(mantissa) / exact_powers_of_ten[fraction_digits];
    return negative ? -v : v;
  }

  double value = 0;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  // from_chars does not take "5." everywhere alike; strip a trailing point.
  if (last[-1] == '.') --last;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range && ptr == last) {
    // Too small for a double is as good as 0; too large is no number.
    bool whole_part = false;
    for (const char* c = first; c < last && *c != '.'; ++c) whole_part |= *c != '0';
    if (whole_part) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_decimal_comma(std::string_view text) {
  const std::size_t comma = text.find(',');
  // A number longer than this is no field anyone wrote by hand.
  char buf[64];
  if (comma == std::string_view::npos || text.size() > sizeof buf || text.find(',', comma + 1) != text.npos ||
      text.find('.') != text.npos)
    return std::nullopt;
  std::memcpy(buf, text.data(), text.size());
  buf[comma] = '.';
  return parse_number(std::string_view(buf, text.size()));
}

bool decimal_comma_to_point(std::string& text, bool decimal_comma) {
  if (!decimal_comma || text.find(',') == std::string::npos || parse_number(text) || !parse_decimal_comma(text))
    return false;
  text[text.find(',')] = '.';
  return true;
}

void append_number(std::string& out, double value) {
  if (value == 0 || !std::isfinite(value)) {
    out += '0';
    return;
  }
  // 15 significant digits in scientific form, then laid out as plain decimal.
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
  const char* p = sci;
  const char* end = res.ptr;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[16];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (is_digit(*p)) digits[nd++] = *p;
  }
  int exponent = 0;
  if (p < end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  if (nd == 1 && digits[0] == '0') {
    out += '0';
    return;
  }

  if (negative) out += '-';
  // digits[0] stands at 10^exponent.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(nd));
  } else if (exponent + 1 >= nd) {
    out.append(digits, static_cast<std::size_t>(nd));
    out.append(static_cast<std::size_t>(exponent + 1 - nd), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits + exponent + 1, static_cast<std::size_t>(nd - exponent - 1));
  }
}

namespace {

template <class Int>
std::optional<Int> to_int(std::string_view text) {
  auto v = parse_number(text);
  if (!v) return std::nullopt;
  // nearbyint follows the default rounding mode: halves go to the even neighbour.
  double r = std::nearbyint(*v);
  if (r < std::numeric_limits<Int>::min() || r > std::numeric_limits<Int>::max()) return std::nullopt;
  return static_cast<Int>(r);
}

}  // namespace

std::optional<std::int16_t> to_int16(std::string_view text) { return to_int<std::int16_t>(text); }
std::optional<std::int32_t> to_int32(std::string_view text) { return to_int<std::int32_t>(text); }

void append_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace gridpin
