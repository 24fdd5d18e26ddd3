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

}  // namespace gridpin::model
