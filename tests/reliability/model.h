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
#include <string>
#include <string_view>
#include <vector>

namespace gridpin::model {

/// The fields of one raw data line: quotes paired strictly in order of
/// appearance, each pair removed with the commas between them kept inside
/// the value; a last unpaired quote and what follows stay; surplus trailing
/// commas beyond `header_count` fields go. An empty result has no fields.
inline std::vector<std::string> record_fields(std::string_view raw, std::int64_t header_count) {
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
      if (text[i] == ',') text[i] = -1;
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(close));
    text.erase(text.begin() + static_cast<std::ptrdiff_t>(open));
  }
  auto separators = [&] {
    std::int64_t n = 0;
    for (int c : text) n += c == ',';
    return n;
  };
  while (!text.empty() && text.back() == ',' && separators() + 1 > header_count) text.pop_back();
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  fields.emplace_back();
  for (int c : text) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c == -1 ? ',' : static_cast<char>(c);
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
  std::int64_t lat = -1, lon = -1, elev = -1, name = -1, icon = -1, lat_dir = -1, lon_dir = -1, hdop = -1,
               rcr = -1;
  bool has_elev = false, has_dir = false, has_hdop = false, has_rcr = false;
};

/// The header line as the user's field names say it: trailing commas go,
/// names compare in ASCII upper case, the last matching field wins; the
/// has-flags only look for the text anywhere in the line.
inline Header header(std::string_view line, const std::string& hdop_field, const std::string& poi_field) {
  std::string l(line);
  while (!l.empty() && l.back() == ',') l.pop_back();
  Header h;
  const std::string u = upper(l);
  auto has = [&](const std::string& t) { return !t.empty() && u.find(t) != std::string::npos; };
  h.has_elev = has("ELEVATION") || has("HEIGHT");
  h.has_dir = has("N/S") || has("E/W");
  h.has_hdop = has(hdop_field);
  h.has_rcr = has(poi_field);
  if (!l.empty()) {
    std::string cur;
    for (char c : l) {
      if (c == ',') {
        h.names.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    h.names.push_back(cur);
  }
  for (std::size_t i = 0; i < h.names.size(); ++i) {
    const std::string f = upper(h.names[i]);
    const auto at = static_cast<std::int64_t>(i);
    if (f == "LAT_DEC" || f == "LAT" || f == "LATITUDE") h.lat = at;
    if (f == "LONG_DEC" || f == "LONG" || f == "LON" || f == "LONGITUDE") h.lon = at;
    if (f == "ELEVATION" || f == "HEIGHT") h.elev = at;
    if (f == "NAME") h.name = at;
    if (f == "ICON") h.icon = at;
    if (f == "N/S") h.lat_dir = at;
    if (f == "E/W") h.lon_dir = at;
    if (f == hdop_field || (f.size() >= 4 && f.compare(f.size() - 4, 4, "HDOP") == 0)) h.hdop = at;
    if (f == poi_field) h.rcr = at;
  }
  return h;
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
/// spaces around.
inline std::string altitude(std::string v) {
  if (v.find("ft") != std::string::npos) {
    v = remove_all(v, "ft");
    if (auto feet = number(v)) v = number_text(std::nearbyint(*feet / 3.2808399));
  }
  return trim(remove_all(v, "m"));
}

}  // namespace gridpin::model
