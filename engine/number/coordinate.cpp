/*
 * Turns the ways people and loggers write a latitude or longitude into signed degrees, and back
 * into number text. Single values go through a cursor that takes number, marks and letter from
 * left to right and gives up at the first thing that does not fit, with ok still false. Whole
 * positions are read by cutting the text in two at likely places and giving both halves to that
 * same reader, first as latitude and longitude, then swapped. Results hold views of the text they
 * were read from, so that text must stay alive until they are written out.
 */
#include "gridpin/coordinate.h"

#include <cmath>
#include <cstring>

#include "gridpin/number.h"

namespace gridpin {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number longer than this is no coordinate anyone wrote.
constexpr std::size_t max_number = 64;

// A cursor over one value. It moves forward only, and a take or number call that fails leaves it
// where it was, so the caller can try something else at the same place.
class Scanner {
 public:
  Scanner(std::string_view text, bool decimal_comma) : s_(text), decimal_comma_(decimal_comma) {}

  bool at_end() const { return i_ == s_.size(); }
  // The NUL given at the end is neither digit nor letter, so callers can test the next character
  // without asking at_end() first.
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void skip_spaces() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // One of the marks, each given as its UTF-8 bytes.
  bool take_any(std::initializer_list<std::string_view> marks) {
    for (std::string_view m : marks) {
      if (s_.substr(i_).starts_with(m)) {
        i_ += m.size();
        return true;
      }
    }
    return false;
  }

  struct Number {
    double value = 0;
    bool fraction = false;  // a decimal point (or comma) stood in it
    std::string_view text;
  };
  // Digits with an optional fraction; false (nothing taken) when no digit.
  bool number(Number& n) {
    const std::size_t b = i_;
    std::size_t j = b, digits = 0;
    while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
    // A comma belongs to the number only with decimal_comma set: "52,5" is then one number, while
    // otherwise the scan stops after "52".
    if (j < s_.size() && (s_[j] == '.' || (decimal_comma_ && s_[j] == ','))) {
      n.fraction = true;
      ++j;
      while (j < s_.size() && is_digit(s_[j])) ++j, ++digits;
    }
    // The length check must come before the copy, as buf holds max_number bytes. Counting digits
    // on both sides of the point lets ".5" and "5." through but refuses a lone ".".
    if (digits == 0 || j - b > max_number) return false;
    char buf[max_number];
    std::memcpy(buf, s_.data() + b, j - b);
    for (std::size_t k = 0; k < j - b; ++k)
      if (buf[k] == ',') buf[k] = '.';
    auto v = parse_number(std::string_view(buf, j - b));
    if (!v) return false;
    n.value = *v;
    // The text keeps its comma; only the copy in buf was changed for parsing.
    n.text = s_.substr(b, j - b);
    i_ = j;
    return true;
  }

 private:
  std::string_view s_;
  bool decimal_comma_;
  std::size_t i_ = 0;
};

// +1 or -1 for a hemisphere letter of the axis, 0 for anything else.
int hemisphere(char c, Axis axis) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (axis == Axis::latitude) return c == 'N' ? 1 : c == 'S' ? -1 : 0;
  return c == 'E' ? 1 : c == 'W' ? -1 : 0;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Coordinate read_coordinate(std::string_view text, Axis axis, bool decimal_comma) {
  Coordinate c;
  c.trimmed = trim_spaces(text);
  Scanner in(c.trimmed, decimal_comma);

  int letter = 0;
  if (is_letter(in.peek())) {
    letter = hemisphere(in.peek(), axis);
    // A letter of the other axis ends the reading here. read_position relies on this to find out
    // which half is the latitude.
    if (letter == 0) return c;
    in.take(in.peek());
    in.skip_spaces();
  }
  bool minus = false;
  if (in.take('-')) {
    minus = true;
  } else {
    in.take('+');
  }

  Scanner::Number deg, min, sec;
  int parts = 0;
  if (!in.number(deg)) return c;
  parts = 1;
  in.skip_spaces();
  in.take_any({"\xC2\xB0", "\xC2\xBA"});  // ° º
  in.skip_spaces();
  // Remembered because a colon promises another number: "49:" is refused below, while "49" and
  // "49°" are complete.
  const bool colon1 = in.take(':');
  in.skip_spaces();
  if (is_digit(in.peek())) {
    if (!in.number(min)) return c;
    parts = 2;
    in.skip_spaces();
    in.take_any({"\xE2\x80\xB2", "\xE2\x80\x99", "'"});  // ′ ’ '
    in.skip_spaces();
    const bool colon2 = in.take(':');
    in.skip_spaces();
    if (is_digit(in.peek())) {
      if (!in.number(sec)) return c;
      parts = 3;
      in.skip_spaces();
      in.take_any({"\xE2\x80\xB3", "\xE2\x80\x9D", "''", "\""});  // ″ ” '' "
      in.skip_spaces();
    } else if (colon2) {
      return c;
    }
  } else if (colon1) {
    return c;
  }
  if (is_letter(in.peek())) {
    if (letter != 0) return c;  // one letter only
    letter = hemisphere(in.peek(), axis);
    if (letter == 0) return c;
    in.take(in.peek());
    in.skip_spaces();
  }
  // Anything left over spoils the whole reading, so "49.07N x" gives none rather than 49.07.
  if (!in.at_end()) return c;

  // Degrees before minutes, and minutes before seconds, are whole.
  if (parts >= 2 && (deg.fraction || min.value >= 60)) return c;
  if (parts == 3 && (min.fraction || sec.value >= 60)) return c;
  double magnitude = deg.value;
  // 49°04'24" gives 49 + 4/60 + 24/3600 = 49.07333.
  if (parts >= 2) magnitude += min.value / 60;
  if (parts == 3) magnitude += sec.value / 3600;
  const double limit = axis == Axis::latitude ? 90 : 180;
  // The limit applies to the sum, so 90°30' on a latitude (90.5) is refused. A bare decimal such
  // as 95 passes, and callers that need a range check it themselves.
  if ((letter != 0 || parts >= 2) && magnitude > limit) return c;

  c.ok = true;
  c.letter = letter != 0;
  c.sexagesimal = parts >= 2;
  // A letter overrules a written minus: "-49.07N" comes out positive, and "-125.76W" is -125.76,
  // not turned round twice.
  c.negative = letter != 0 ? letter < 0 : minus;
  c.value = c.negative ? -magnitude : magnitude;
  if (!c.sexagesimal) c.decimal = deg.text;
  return c;
}

Coordinate read_nmea(std::string_view text, Axis axis, bool decimal_comma) {
  Coordinate c;
  c.trimmed = trim_spaces(text);
  std::string_view t = c.trimmed;
  int letter = 0;
  if (!t.empty() && is_letter(t.front())) {
    letter = hemisphere(t.front(), axis);
    t.remove_prefix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  } else if (!t.empty() && is_letter(t.back())) {
    letter = hemisphere(t.back(), axis);
    t.remove_suffix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  }
  // Catches a letter at either end that does not belong to the axis, such as E on a latitude.
  if ((!c.trimmed.empty() && is_letter(c.trimmed.front()) && letter == 0) ||
      (!c.trimmed.empty() && is_letter(c.trimmed.back()) && letter == 0))
    return c;
  bool minus = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    minus = t.front() == '-';
    t.remove_prefix(1);
  }
  std::size_t whole = 0;
  while (whole < t.size() && is_digit(t[whole])) ++whole;
  // ddmm or dmm for a latitude, dddmm to dmm for a longitude.
  if (whole < 3 || whole > (axis == Axis::latitude ? 4u : 5u)) return c;
  if (whole < t.size()) {
    if (t[whole] != '.' && !(decimal_comma && t[whole] == ',')) return c;
    for (std::size_t i = whole + 1; i < t.size(); ++i)
      if (!is_digit(t[i])) return c;
  }
  if (t.size() > max_number) return c;
  char buf[max_number];
  // The minutes start two digits before the point. For 4807.038 whole is 4, so "07.038" is copied
  // and "48" is left for the degrees: 48 + 7.038/60 = 48.1173.
  std::memcpy(buf, t.data() + whole - 2, t.size() - whole + 2);
  for (std::size_t k = 0; k < t.size() - whole + 2; ++k)
    if (buf[k] == ',') buf[k] = '.';
  const auto minutes = parse_number(std::string_view(buf, t.size() - whole + 2));
  int degrees = 0;
  for (std::size_t i = 0; i + 2 < whole; ++i) degrees = degrees * 10 + (t[i] - '0');
  if (!minutes || *minutes >= 60) return c;
  const double magnitude = degrees + *minutes / 60;
  if (magnitude > (axis == Axis::latitude ? 90 : 180)) return c;
  c.ok = true;
  c.letter = letter != 0;
  c.sexagesimal = true;
  c.negative = letter != 0 ? letter < 0 : minus;
  c.value = c.negative ? -magnitude : magnitude;
  return c;
}

namespace {

bool in_range(const Coordinate& c, Axis axis) { return std::fabs(c.value) <= (axis == Axis::latitude ? 90 : 180); }

// Only the first text is folded to upper case, so the second must be given in upper case already.
bool ascii_iequal(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// A WKT point: its x and y.
bool read_wkt_point(std::string_view t, Position& p) {
  if (t.size() > 5 && ascii_iequal(t.substr(0, 5), "SRID=")) {
    const std::size_t semi = t.find(';');
    if (semi == std::string_view::npos) return false;
    t.remove_prefix(semi + 1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  }
  if (t.size() < 5 || !ascii_iequal(t.substr(0, 5), "POINT")) return false;
  t.remove_prefix(5);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  // A dimension mark counts only with a space or bracket right after it, so "POINTZ(" and "POINT Z
  // (" both pass.
  for (std::string_view dims : {"ZM", "Z", "M"})
    if (t.size() > dims.size() && ascii_iequal(t.substr(0, dims.size()), dims) &&
        (t[dims.size()] == ' ' || t[dims.size()] == '(')) {
      t.remove_prefix(dims.size());
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      break;
    }
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
  t = t.substr(1, t.size() - 2);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  const std::size_t space = t.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view y = t.substr(space + 1);
  while (!y.empty() && y.front() == ' ') y.remove_prefix(1);
  const std::size_t more = y.find(' ');
  if (more != std::string_view::npos) y = y.substr(0, more);  // z, m
  p.lon = read_coordinate(t.substr(0, space), Axis::longitude, false);
  p.lat = read_coordinate(y, Axis::latitude, false);
  // True is returned even when the numbers are bad, since the text had a point's shape; p.ok tells
  // whether it holds a position, and read_position then tries no other form.
  p.ok = p.lon.ok && p.lat.ok && in_range(p.lon, Axis::longitude) && in_range(p.lat, Axis::latitude);
  return true;
}

}  // namespace

Position read_position(std::string_view text, bool decimal_comma) {
  Position p;
  const std::string_view t = trim_spaces(text);
  // The length limit also bounds the work below, where each possible cut may read both halves
  // twice.
  if (t.empty() || t.size() > 4 * max_number) return p;
  if (read_wkt_point(t, p)) return p;
  // Where the two may part, most telling first: a "," or ";" (a "," only
  // where it is no decimal comma), the place before a hemisphere letter,
  // a space.
  auto reads = [&](std::string_view first, std::string_view second, bool lat_first) {
    Position q;
    q.lat = read_coordinate(lat_first ? first : second, Axis::latitude, decimal_comma);
    q.lon = read_coordinate(lat_first ? second : first, Axis::longitude, decimal_comma);
    q.ok = q.lat.ok && q.lon.ok && in_range(q.lat, Axis::latitude) && in_range(q.lon, Axis::longitude);
    // Without letters the latitude comes first; with them, they decide.
    if (q.ok && !lat_first && !(q.lat.letter || q.lon.letter)) q.ok = false;
    return q;
  };
  auto try_cut = [&](std::size_t at, std::size_t skip) {
    const std::string_view first = t.substr(0, at), second = t.substr(at + skip);
    Position q = reads(first, second, true);
    if (!q.ok) q = reads(first, second, false);
    return q;
  };
  // Each pass covers the whole text before the next kind of cut is tried, so a separator near the
  // end still goes before a letter or space near the start.
  for (int pass = 0; pass < 3; ++pass) {
    // Starting at 1 and stopping before the last character keeps both halves from being empty,
    // also for the cut at i + 1.
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      const char c = t[i];
      const bool letter = c == 'N' || c == 'S' || c == 'E' || c == 'W' || c == 'n' || c == 's' || c == 'e' || c == 'w';
      Position q;
      if (pass == 0 && (c == ';' || (c == ',' && !decimal_comma))) {
        q = try_cut(i, 1);
      } else if (pass == 1 && letter) {
        q = try_cut(i, 0);
        // The letter may close the first half instead of opening the second: "12.4E 51.3N" fails
        // when cut before the E and reads when cut after it.
        if (!q.ok) q = try_cut(i + 1, 0);
      } else if (pass == 2 && c == ' ') {
        q = try_cut(i, 1);
      }
      if (q.ok) return q;
    }
  }
  // Two plain numbers the other way round: only when the first cannot be
  // a latitude.
  const std::size_t space = t.find_first_of(decimal_comma ? " ;" : " ,;");
  if (space != std::string_view::npos) {
    std::string_view second = t.substr(space + 1);
    while (!second.empty() && second.front() == ' ') second.remove_prefix(1);
    Position q;
    q.lon = read_coordinate(t.substr(0, space), Axis::longitude, decimal_comma);
    q.lat = read_coordinate(second, Axis::latitude, decimal_comma);
    // For "151.2 -33.8" the cuts above failed, as 151.2 is no latitude, so it is taken as the
    // longitude. Where both numbers could be latitudes, the usual order has already won.
    if (q.lon.ok && q.lat.ok && !in_range(q.lon, Axis::latitude) && in_range(q.lon, Axis::longitude) &&
        in_range(q.lat, Axis::latitude)) {
      q.ok = true;
      return q;
    }
  }
  return p;
}

// The sign comes from `negative` alone; the one in c.value is dropped, so a caller can apply a
// direction of its own.
void append_coordinate(std::string& out, const Coordinate& c, bool negative) {
  const double magnitude = std::fabs(c.value);
  if (!c.sexagesimal && c.decimal.size() <= max_number) {
    char digits[max_number];
    std::memcpy(digits, c.decimal.data(), c.decimal.size());
    for (std::size_t k = 0; k < c.decimal.size(); ++k)
      if (digits[k] == ',') digits[k] = '.';
    char text[max_signed_decimal + max_number];
    // A length of zero means no text was made from the digits; the value is then written from the
    // double instead.
    if (std::size_t n = write_signed_decimal(std::string_view(digits, c.decimal.size()), negative, text)) {
      out.append(text, n);
      return;
    }
  }
  append_number(out, negative ? -magnitude : magnitude);
}

}  // namespace gridpin
