#pragma once
// A second, deliberately plain reading of the conversion rules, written
// without looking at how the engine does it: slow, allocation-happy and
// literal. The round-trip test and the fuzz targets compare the engine with
// it, so a fault has to be made twice, in two different ways, to slip by.
//
// Everything here works on the values as the user wrote them (no XML
// escaping): the tests read the KML back through a parser, which undoes the
// escaping, and compare with these.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
// GCC 12 with the sanitizers warns of uninitialised members deep inside
// <regex> that are not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridpin::model {

/// The fields of one raw data line: quotes paired strictly in order of
/// appearance, each pair removed with the separators between them kept
/// inside the value; a last unpaired quote and what follows stay; surplus
/// trailing separators beyond `header_count` fields go. An empty result has
/// no fields.
inline std::vector<std::string> record_fields(std::string_view raw, std::int64_t header_count, char sep = ',') {
  // -1 marks a comma that belongs to a value.
  std::vector<int> text(raw.begin(), raw.end());
  for (int& c : text) c = static_cast<unsigned char>(c);
  for (;;) {
    std::size_t open = 0;
    while (open < text.size() && text[open] != '"') ++open;
    if (open == text.size()) break;
    std::size_t close = open + 1;
    while (close < text.size() && text[close] != '"') ++close;
    if (close == text.size()) break;
    for (std::size_t i = open + 1; i < close; ++i)
      if (text[i] == sep) text[i] = -1;
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(close));
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(open));
  }
  auto separators = [&] {
    std::int64_t n = 0;
    for (int c : text) n += c == sep;
    return n;
  };
  while (!text.empty() && text.back() == sep && separators() + 1 > header_count) text.pop_back();
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  fields.emplace_back();
  for (int c : text) {
    if (c == sep) {
      fields.emplace_back();
    } else {
      fields.back() += c == -1 ? sep : static_cast<char>(c);
    }
  }
  return fields;
}

inline std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

struct Header {
  std::vector<std::string> names;
  std::int64_t lat = -1, lon = -1, elev = -1, name = -1, icon = -1, lat_dir = -1, lon_dir = -1, hdop = -1, rcr = -1;
  bool has_elev = false, has_dir = false, has_hdop = false, has_rcr = false;
  char sep = ',';
  bool elev_feet = false;
};

inline std::string trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") + 1 - b));
}

/// "" for no unit, "M" or "FT" for one, "?" when the rest is no unit.
inline std::string elevation_unit(const std::string& rest) {
  if (rest.empty()) return "";
  std::smatch m;
  static const std::regex unit(R"(_(.*)| *\((.*)\)| *\[(.*)\])");
  if (!std::regex_match(rest, m, unit)) return "?";
  const std::string u = m[1].matched ? m[1].str() : trim_blanks(m[2].matched ? m[2].str() : m[3].str());
  if (u == "M" || u == "METRE" || u == "METRES" || u == "METER" || u == "METERS") return "M";
  if (u == "FT" || u == "FEET" || u == "FOOT") return "FT";
  return "?";
}

/// The header line as the user's field names say it: trailing commas go;
/// the separator is the first of , ; tab | outside quotes; quotes pair (as
/// in records) only when some quote opens a name; names compare without
/// spaces around, in ASCII upper case, the last matching field wins; the
/// has-flags only look for the text anywhere in the line.
inline Header header(std::string_view line, const std::string& hdop_field, const std::string& poi_field) {
  std::string l(line);
  while (!l.empty() && l.back() == ',') l.pop_back();
  Header h;
  bool quoted = false;
  for (std::size_t q = 0; q < l.size(); ++q) {
    if (l[q] != '"') continue;
    std::size_t p = q;
    while (p > 0 && l[p - 1] == ' ') --p;
    if (p == 0 || std::string(",;\t|").find(l[p - 1]) != std::string::npos) quoted = true;
  }
  // -1 marks a quote that pairs.
  auto unquoted = [&](char sep) {
    std::vector<int> text(l.begin(), l.end());
    for (int& c : text) c = static_cast<unsigned char>(c);
    if (!quoted) return text;
    for (;;) {
      std::size_t open = 0;
      while (open < text.size() && text[open] != '"') ++open;
      std::size_t close = open + 1;
      while (close < text.size() && text[close] != '"') ++close;
      if (close >= text.size()) break;
      for (std::size_t i = open + 1; i < close; ++i)
        if (text[i] == sep) text[i] = -2;  // a separator inside quotes
      text[open] = text[close] = -1;
    }
    return text;
  };
  for (char sep : {',', ';', '\t', '|'}) {
    bool found = false;
    for (int c : unquoted(sep)) found |= c == sep;
    if (found) {
      h.sep = sep;
      break;
    }
  }
  while (!l.empty() && l.back() == h.sep) l.pop_back();
  const std::string u = upper(l);
  auto has = [&](const std::string& t) { return !t.empty() && u.find(t) != std::string::npos; };
  h.has_elev = has("ELEVATION") || has("HEIGHT");
  h.has_dir = has("N/S") || has("E/W");
  h.has_hdop = has(hdop_field);
  h.has_rcr = has(poi_field);
  if (!l.empty()) {
    std::string cur;
    for (int c : unquoted(h.sep)) {
      if (c == h.sep) {
        h.names.push_back(cur);
        cur.clear();
      } else if (c != -1) {
        cur += c == -2 ? h.sep : static_cast<char>(c);
      }
    }
    h.names.push_back(cur);
  }
  for (std::size_t i = 0; i < h.names.size(); ++i) {
    const std::string f = upper(trim_blanks(h.names[i]));
    const auto at = static_cast<std::int64_t>(i);
    auto with_letters = [&](const std::string& name, const char* letters) {
      return f == name + letters || f == name + " " + letters;
    };
    if (f == "LAT_DEC" || f == "LAT" || f == "LATITUDE" || with_letters("LAT", "N/S") ||
        with_letters("LATITUDE", "N/S"))
      h.lat = at;
    if (f == "LONG_DEC" || f == "LONG" || f == "LON" || f == "LONGITUDE" || with_letters("LON", "E/W") ||
        with_letters("LONG", "E/W") || with_letters("LONGITUDE", "E/W"))
      h.lon = at;
    for (const char* e : {"ELEVATION", "HEIGHT", "ALTITUDE", "ALT", "ELEV", "ELE"}) {
      const std::string name = e;
      if (f.compare(0, name.size(), name) == 0 && elevation_unit(f.substr(name.size())) != "?") h.elev = at;
    }
    if (f == "NAME") h.name = at;
    if (f == "ICON") h.icon = at;
    if (f == "N/S") h.lat_dir = at;
    if (f == "E/W") h.lon_dir = at;
    if (f == hdop_field || (f.size() >= 4 && f.compare(f.size() - 4, 4, "HDOP") == 0)) h.hdop = at;
    if (f == poi_field) h.rcr = at;
  }
  h.has_elev |= h.elev >= 0;
  return h;
}

/// Whether a field of this name holds feet.
inline bool feet_name(const std::string& name) {
  const std::string f = upper(trim_blanks(name));
  for (const char* e : {"ELEVATION", "HEIGHT", "ALTITUDE", "ALT", "ELEV", "ELE"}) {
    const std::string n = e;
    if (f.compare(0, n.size(), n) == 0 && elevation_unit(f.substr(n.size())) == "FT") return true;
  }
  return false;
}

/// A plain decimal: spaces, a sign, digits with an optional "." fraction,
/// spaces. Too large for a double is no number; too small reads as 0.
inline std::optional<double> number(std::string_view text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  std::size_t e = text.find_last_not_of(' ') + 1;
  std::string t(text.substr(b, e - b));
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  int digits = 0, points = 0;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      ++digits;
    } else if (t[k] == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

/// Plain decimal with "." and at most 15 significant digits, no exponent,
/// no trailing zeros, never "-0".
inline std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s = buf;
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits;
  for (std::size_t k = 0; k < e; ++k)
    if (s[k] != '.') digits += s[k];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (digits == "0") return "0";
  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

inline std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') + 1 - b));
}

inline std::string remove_all(std::string s, std::string_view what) {
  for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
  return s;
}

/// A coordinate after its direction letter: the field must be exactly the
/// letter, in either case; a coordinate that is not a number stays.
inline std::string directed(const std::string& coord, const std::string& letter, char positive, char negative) {
  const std::string u = upper(letter);
  if (u.size() != 1 || (u[0] != positive && u[0] != negative)) return coord;
  auto v = number(coord);
  if (!v) return coord;
  return number_text(u[0] == positive ? std::fabs(*v) : -std::fabs(*v));
}

/// The altitude text of an elevation field: "ft" goes and the rest, when a
/// number, becomes whole metres (halves to even); then "m" goes, then the
/// spaces around. A field named in feet takes every value as feet.
inline std::string altitude(std::string v, bool feet = false) {
  if (feet || v.find("ft") != std::string::npos) {
    v = remove_all(v, "ft");
    if (auto feet = number(v)) v = number_text(std::nearbyint(*feet / 3.2808399));
  }
  return trim(remove_all(v, "m"));
}

/// A coordinate that is not a plain number, as a pattern: an optional
/// letter, a sign, degrees, minutes and seconds with their marks, a letter.
struct Reading {
  bool ok = false, letter = false, sexagesimal = false;
  double value = 0;  // signed
};

inline Reading read(const std::string& value, char positive, char negative, bool decimal_comma) {
  auto make = [](const std::string& num) {
    return std::regex("^ *(?:([A-Za-z]) *)?([+-])?" + num + " *(?:\xC2\xB0|\xC2\xBA)? *(?::? *" + num +
                      " *(?:\xE2\x80\xB2|\xE2\x80\x99|')? *(?::? *" + num +
                      " *(?:\xE2\x80\xB3|\xE2\x80\x9D|''|\")? *)?)?(?:([A-Za-z]) *)?$");
  };
  static const std::regex point = make(R"((\d+(?:\.\d*)?|\.\d+))");
  static const std::regex comma = make(R"((\d+(?:[.,]\d*)?|[.,]\d+))");
  const std::regex& pattern = decimal_comma ? comma : point;
  std::smatch m;
  Reading r;
  if (!std::regex_match(value, m, pattern)) return r;
  if (m[1].matched && m[6].matched) return r;
  int sign = 0;
  for (int g : {1, 6}) {
    if (!m[g].matched) continue;
    const char c = upper(m[g].str())[0];
    if (c == positive)
      sign = 1;
    else if (c == negative)
      sign = -1;
    else
      return r;
  }
  auto part = [&](int g) {
    std::string t = m[g].str();
    for (char& c : t)
      if (c == ',') c = '.';
    return std::strtod(t.c_str(), nullptr);
  };
  auto whole = [&](int g) { return m[g].str().find_first_of(".,") == std::string::npos; };
  const bool minutes = m[4].matched, seconds = m[5].matched;
  if (minutes && (!whole(3) || part(4) >= 60)) return r;
  if (seconds && (!whole(4) || part(5) >= 60)) return r;
  double v = part(3) + (minutes ? part(4) / 60 : 0) + (seconds ? part(5) / 3600 : 0);
  if ((sign != 0 || minutes) && v > (positive == 'N' ? 90 : 180)) return r;
  r.ok = true;
  r.letter = sign != 0;
  r.sexagesimal = minutes;
  r.value = sign < 0 || (sign == 0 && m[2].str() == "-") ? -v : v;
  return r;
}

/// The text written for a coordinate field, with the field of its direction
/// column (nullptr: none), and whether that text is a number.
inline std::pair<std::string, bool> coordinate(const std::string& value, const std::string* column, char positive,
                                               char negative, bool decimal_comma = false) {
  static const std::regex plain(R"(^[+-]?(\d+\.?\d*|\.\d+)$)");
  if (std::regex_match(value, plain)) return {column ? directed(value, *column, positive, negative) : value, true};
  const Reading r = read(value, positive, negative, decimal_comma);
  if (!r.ok) return {value, false};
  if (column) {
    const std::string u = upper(*column);
    if (u.size() == 1 && (u[0] == positive || u[0] == negative))
      return {number_text(u[0] == positive ? std::fabs(r.value) : -std::fabs(r.value)), true};
    if (r.letter && !trim(*column).empty()) return {value, false};
  }
  if (!r.letter && !r.sexagesimal) {
    std::string t = trim(value);
    for (char& c : t)
      if (c == ',') c = '.';
    return {t, true};
  }
  return {number_text(r.value), true};
}

/// NMEA's degrees and minutes run together (ddmm.mmm, dddmm.mmm), with a
/// sign or a hemisphere letter before or after, spaces around: the value in
/// signed degrees, when it is one.
inline std::optional<double> nmea(const std::string& value, char positive, char negative) {
  static const std::regex lat(R"(^ *(?:([A-Za-z]) *)?([+-])?(\d{1,2})(\d\d(?:\.\d*)?) *(?:([A-Za-z]))? *$)");
  static const std::regex lon(R"(^ *(?:([A-Za-z]) *)?([+-])?(\d{1,3})(\d\d(?:\.\d*)?) *(?:([A-Za-z]))? *$)");
  std::smatch m;
  if (!std::regex_match(value, m, positive == 'N' ? lat : lon)) return std::nullopt;
  if (m[1].matched && m[5].matched) return std::nullopt;
  int sign = 0;
  for (int g : {1, 5}) {
    if (!m[g].matched) continue;
    const char c = upper(m[g].str())[0];
    if (c != positive && c != negative) return std::nullopt;
    sign = c == positive ? 1 : -1;
  }
  const double minutes = std::strtod(m[4].str().c_str(), nullptr);
  const double v = std::strtod(m[3].str().c_str(), nullptr) + minutes / 60;
  if (minutes >= 60 || v > (positive == 'N' ? 90 : 180)) return std::nullopt;
  return sign < 0 || (sign == 0 && m[2].str() == "-") ? -v : v;
}

/// How a coordinate is written, or why it cannot be: `fault` 0 (written),
/// 1 (no reading makes a number of it), 2 (beyond the axis's range).
struct Written {
  std::string text;
  int fault = 0;
};

/// A coordinate as it is written: the reading of coordinate(), within 90
/// or 180 degrees, else NMEA's form (always first when the column holds
/// it, `nmea_column`), else not at all.
inline Written written_coordinate(const std::string& value, const std::string* column, char positive, char negative,
                                  bool nmea_column) {
  const double limit = positive == 'N' ? 90 : 180;
  auto as_nmea = [&]() -> std::optional<std::string> {
    auto v = nmea(value, positive, negative);
    if (!v) return std::nullopt;
    const std::string u = column ? upper(*column) : std::string();
    const bool letter = u.size() == 1 && (u[0] == positive || u[0] == negative);
    if (letter) return number_text(u[0] == positive ? std::fabs(*v) : -std::fabs(*v));
    // The value's own letter counts only when the column says nothing.
    const bool own = value.find_first_of("NSEWnsew") != std::string::npos;
    if (own && column && !trim(*column).empty()) return std::nullopt;
    return number_text(*v);
  };
  if (nmea_column)
    if (auto t = as_nmea()) return {*t, 0};
  auto [text, is_number] = coordinate(value, column, positive, negative);
  if (is_number) {
    auto v = number(text);
    if (v && std::fabs(*v) <= limit) return {text, 0};
  }
  if (!nmea_column)
    if (auto t = as_nmea()) return {*t, 0};
  return {value, is_number ? 2 : 1};
}

/// One field holding a whole position, read as a WKT point ("POINT (x y)",
/// x the longitude) or as a latitude and a longitude parted by "," or ";",
/// by their letters or by a space (tried in that order, at every place,
/// latitude first, the other way round only with a letter); at last two
/// numbers the other way round when the first cannot be a latitude. Both
/// within range. The texts written: latitude, longitude.
inline std::optional<std::pair<std::string, std::string>> position(const std::string& value) {
  auto within = [](const Reading& r, char positive) { return std::fabs(r.value) <= (positive == 'N' ? 90 : 180); };
  auto text = [](const Reading& r) { return number_text(r.value); };
  const std::string t = trim(value);
  static const std::regex wkt(R"(^(?:SRID=[^;]*; *)?POINT *(?:ZM|Z|M)? *\( *(\S+) +(\S+)(?: +\S+)* *\)$)",
                              std::regex::icase);
  std::smatch m;
  if (std::regex_match(t, m, wkt)) {
    const Reading x = read(m[1].str(), 'E', 'W', false), y = read(m[2].str(), 'N', 'S', false);
    if (x.ok && y.ok && within(x, 'E') && within(y, 'N')) return std::make_pair(text(y), text(x));
    return std::nullopt;
  }
  auto both = [&](const std::string& first, const std::string& second,
                  bool lat_first) -> std::optional<std::pair<std::string, std::string>> {
    const Reading lat = read(lat_first ? first : second, 'N', 'S', false);
    const Reading lon = read(lat_first ? second : first, 'E', 'W', false);
    if (!lat.ok || !lon.ok || !within(lat, 'N') || !within(lon, 'E')) return std::nullopt;
    if (!lat_first && !lat.letter && !lon.letter) return std::nullopt;
    return std::make_pair(text(lat), text(lon));
  };
  auto cut = [&](std::size_t at, std::size_t skip) {
    const std::string first = t.substr(0, at), second = t.substr(at + skip);
    auto p = both(first, second, true);
    return p ? p : both(first, second, false);
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      const char c = t[i];
      std::optional<std::pair<std::string, std::string>> p;
      if (pass == 0 && (c == ';' || c == ',')) {
        p = cut(i, 1);
      } else if (pass == 1 && std::string("NSEWnsew").find(c) != std::string::npos) {
        p = cut(i, 0);
        if (!p) p = cut(i + 1, 0);
      } else if (pass == 2 && c == ' ') {
        p = cut(i, 1);
      }
      if (p) return p;
    }
  }
  const std::size_t space = t.find_first_of(" ,;");
  if (space != std::string::npos) {
    const Reading lon = read(t.substr(0, space), 'E', 'W', false),
                  lat = read(trim(t.substr(space + 1)), 'N', 'S', false);
    if (lon.ok && lat.ok && std::fabs(lon.value) > 90 && within(lon, 'E') && within(lat, 'N'))
      return std::make_pair(text(lat), text(lon));
  }
  return std::nullopt;
}

/// What the first data lines say of a column: every value NMEA's degrees
/// and minutes with `whole` digits before the point.
inline bool nmea_column(const std::vector<std::string>& values, std::size_t whole) {
  static const std::regex lat(R"(^\d\d[0-5]\d\.\d+$)"), lon(R"(^\d\d\d[0-5]\d\.\d+$)");
  bool any = false;
  for (const std::string& v : values) {
    std::string t = v;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (t.empty()) continue;
    if (!std::regex_match(t, whole == 4 ? lat : lon)) return false;
    any = true;
  }
  return any;
}

/// An elevation as it is written: the altitude text when it is a number,
/// none otherwise.
inline std::optional<std::string> written_altitude(const std::string& v, bool feet) {
  std::string a = altitude(v, feet);
  if (!number(a)) return std::nullopt;
  return a;
}

/// A field's value as a message shows it: at most 40 bytes, cut before a
/// UTF-8 sequence, "..." after a cut.
inline std::string shown(std::string s) {
  if (s.size() <= 40) return s;
  std::size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "...";
}

}  // namespace gridpin::model
