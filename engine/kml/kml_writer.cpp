#include "gridpin/kml_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gridpin/clean_text.h"
#include "gridpin/header.h"
#include "gridpin/normaliser.h"
#include "gridpin/number.h"
#include "gridpin/paths.h"
#include "gridpin/text_writer.h"
#include "gridpin/xml_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gridpin {

using namespace std::string_view_literals;

namespace {

constexpr double feet_per_metre = 3.2808399;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

position_t in_range(position_t p, count_t fields) { return p >= 0 && p < fields ? p : no_position; }

std::string_view trim_spaces(std::string_view s) {
  if (s.empty() || (s.front() != ' ' && s.back() != ' ')) return s;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A direction letter applies when the whole field is that one letter, in
// either case: "n" works, " N" or "North" do not.
bool is_letter(std::string_view field, char upper) {
  return field.size() == 1 && (field[0] == upper || field[0] == upper - 'A' + 'a');
}

void remove_all(std::string& s, std::string_view what) {
  std::size_t at = s.find(what);
  if (at == std::string::npos) return;
  std::size_t out = at;
  for (std::size_t i = at; i < s.size();) {
    if (s.compare(i, what.size(), what) == 0) {
      i += what.size();
    } else {
      s[out++] = s[i++];
    }
  }
  s.resize(out);
}

// Removes every "m" of an escaped value except those of the "&amp;" that
// stand for the user's "&": the rule is about the text the user wrote, and
// tearing the entity would leave "&ap;", which no XML parser accepts.
void remove_m(std::string& s) {
  // Every "&amp;" holds an "m", so a value without one has nothing to do;
  // the entity is only looked for where an "&" stands.
  std::size_t out = s.find('m');
  if (out == std::string::npos) return;
  const std::size_t amp = s.find('&');
  if (amp < out) out = amp;
  for (std::size_t i = out; i < s.size();) {
    if (s[i] == '&' && s.compare(i, 5, "&amp;") == 0) {
      for (int k = 0; k < 5; ++k) s[out++] = s[i++];
    } else if (s[i] == 'm') {
      ++i;
    } else {
      s[out++] = s[i++];
    }
  }
  s.resize(out);
}

#if defined(__SSE2__)
// The spaces, "m" and "f" of a value of up to 16 bytes, with 16 readable
// from its start, as masks: bit i for byte i, none past the value.
struct ShortValueBytes {
  unsigned valid, spaces, m, f;
  explicit ShortValueBytes(std::string_view field) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field.data()));
    valid = (1u << field.size()) - 1;
    auto mask = [&](char c) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))) & valid;
    };
    spaces = mask(' ');
    m = mask('m');
    f = mask('f');
  }
};

// Bits 0 to n-1; n at most 16.
constexpr unsigned low_bits(std::size_t n) { return (1u << n) - 1; }
#endif

// The elevation's fast road: false when the value holds an "m" or "f"
// before its closing run of "m" and spaces, else the value less that run
// and its leading spaces. `ahead`: 16 bytes can be read from the field's
// start, so one of up to 16 bytes is looked at in one vector step.
bool plain_elevation(std::string_view field, bool ahead, std::string_view& elevation) {
#if defined(__SSE2__)
  if (ahead && field.size() <= 16) {
    const ShortValueBytes b(field);
    const unsigned body = b.valid & ~(b.spaces | b.m);
    const std::size_t end = body == 0 ? 0 : 32 - static_cast<std::size_t>(std::countl_zero(body));
    const unsigned value = low_bits(end);
    if (((b.m | b.f) & value) != 0) return false;
    const unsigned text = value & ~b.spaces;
    const std::size_t start = text == 0 ? end : static_cast<std::size_t>(std::countr_zero(text));
    elevation = field.substr(start, end - start);
    return true;
  }
#else
  (void)ahead;
#endif
  std::string_view value = field;
  while (!value.empty() && (value.back() == ' ' || value.back() == 'm')) value.remove_suffix(1);
  for (const char c : value)
    if (c == 'm' || c == 'f') return false;
  elevation = trim_spaces(value);
  return true;
}

// Copies `v` to `p` and gives the end. Pieces of up to 32 bytes, nearly
// every value and label, go as two overlapping moves each, with no call
// and no byte loop; `p` needs room for v.size() bytes only.
inline char* put_short(char* p, std::string_view v) {
  const char* s = v.data();
  const std::size_t n = v.size();
  if (n > 16 && n <= 32) {
    char a[16], z[16];
    std::memcpy(a, s, 16);
    std::memcpy(z, s + n - 16, 16);
    std::memcpy(p, a, 16);
    std::memcpy(p + n - 16, z, 16);
  } else if (n >= 8 && n <= 16) {
    std::uint64_t a, z;
    std::memcpy(&a, s, 8);
    std::memcpy(&z, s + n - 8, 8);
    std::memcpy(p, &a, 8);
    std::memcpy(p + n - 8, &z, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, z;
    std::memcpy(&a, s, 4);
    std::memcpy(&z, s + n - 4, 4);
    std::memcpy(p, &a, 4);
    std::memcpy(p + n - 4, &z, 4);
  } else if (n > 0 && n < 4) {
    p[0] = s[0];
    p[n / 2] = s[n / 2];
    p[n - 1] = s[n - 1];
  } else if (n > 32) {
    std::memcpy(p, s, n);
  }
  return p + n;
}

// Appends to `b` through one resize: room for at most `bound` bytes is
// made at once, each piece is copied in with put_short, and the string is
// cut back to what was written when the appender goes. A placemark's dozens
// of short pieces then cost no capacity check and no call each.
class Appender {
 public:
  Appender(std::string& b, std::size_t bound) : b_(b) {
    const std::size_t at = b.size();
    b.resize(at + bound);
    p_ = b.data() + at;
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { b_.resize(size()); }
  void put(std::string_view v) { p_ = put_short(p_, v); }
  void put(char c) { *p_++ = c; }
  /// Where the next piece goes, as an offset in the string.
  std::size_t size() const { return static_cast<std::size_t>(p_ - b_.data()); }

 private:
  std::string& b_;
  char* p_;
};

}  // namespace

KmlWriter::KmlWriter(const HeaderInfo& header, const Settings& settings, const Selections& selections)
    : header_(header), settings_(settings), sel_(selections) {
  const count_t n = header.header_item_count;
  lat_ = in_range(sel_.LAT_COL, n);
  lon_ = in_range(sel_.LON_COL, n);
  // The elevation list decides the altitude; a has-flag without a field of
  // its own behaves as if the field were absent.
  elev_ = in_range(sel_.ELEV_COL, n);
  name_ = in_range(sel_.NAME_COL, n);
  icon_ = sel_.ICON_COL_browse && sel_.ICON_COL != no_position ? sel_.ICON_COL : in_range(sel_.ICON_COL, n);
  if (header.csv_has_hdop) hdop_ = in_range(header.pos_hdop, n);
  if (header.csv_has_rcr && sel_.type == OutputType::both) rcr_ = in_range(header.pos_rcr, n);
  if (header.csv_has_dir) {
    lat_dir_ = in_range(header.pos_lat_dir, n);
    lon_dir_ = in_range(header.pos_lon_dir, n);
  }
  decimal_comma_ = header.separator != ',';
  feet_ = elev_ != no_position && static_cast<std::size_t>(elev_) < header.header.size() &&
          is_feet_elevation(header.header[static_cast<std::size_t>(elev_)]);
  auto labels = std::make_shared<FieldLabels>();
  for (std::size_t j = 0; j < sel_.FIELDS.size() && static_cast<count_t>(j) < n; ++j)
    if (sel_.FIELDS[j]) labels->described.push_back(j);
  labels->escaped.resize(static_cast<std::size_t>(n));
  // Each description line starts "NAME = ": the label is made once here
  // rather than from two pieces at every point.
  for (std::size_t j = 0; j < labels->escaped.size(); ++j) {
    if (j < header.header.size()) append_xml_escaped(labels->escaped[j], header.header[j]);
    labels->escaped[j] += " = ";
  }
  // A description is, for each described field, its label, its value and
  // "<br/>" unless it is the record's last field: each "<br/>" goes with
  // the label after it, so a point's description is two pieces a field.
  const std::size_t last = n > 0 ? static_cast<std::size_t>(n) - 1 : 0;
  for (std::size_t k = 0; k < labels->described.size(); ++k) {
    std::string lead_in = k > 0 && labels->described[k - 1] != last ? "<br/>" : "";
    lead_in += labels->escaped[labels->described[k]];
    labels->described_bytes += lead_in.size();
    labels->lead_in.push_back(std::move(lead_in));
  }
  if (!labels->described.empty() && labels->described.back() != last) labels->lead_out = "<br/>";
  labels->described_bytes += labels->lead_out.size();
  append_xml_escaped(icon_prefix_, settings.ico_url);
  if (!settings.ico_folder.empty()) {
    append_xml_escaped(icon_prefix_, settings.ico_folder);
    icon_prefix_ += '/';
  }
  // A picked file name comes from outside any file the reader cleaned: it
  // gets the same cleaning, so the document stays valid UTF-8.
  std::string paddle;
  clean_text(sel_.global_paddle, paddle);
  append_xml_escaped(paddle_escaped_, paddle);
  // In a KMZ archive the picked image travels inside it, under files/.
  picked_prefix_ = sel_.kmz && !sel_.icon_file.empty() ? std::string("files/") : icon_prefix_;

  form22_ = sel_.kml_form == KmlForm::kml22;
  if (form22_) {
    times_ = find_time_columns(header.header, sel_.time_fields);
    track_ = times_.any() && sel_.type != OutputType::points;
    labels->data_open.resize(labels->escaped.size());
    for (std::size_t j = 0; j < labels->data_open.size(); ++j) {
      labels->data_open[j] = "      <Data name=\"";
      if (j < header.header.size()) append_xml_attribute(labels->data_open[j], header.header[j]);
      labels->data_open[j] += "\"><value>";
    }
    // The input's name, split off by the rule its output's name follows.
    std::string name;
    clean_text(name_part(sel_.Text1), name);
    append_xml_escaped(document_name_, name);
  }
  labels_ = std::move(labels);
}

void KmlWriter::start_kml() {
  if (form22_) return start_kml22();
  std::string& b = text();
  b += "<kml xmlns=\""sv;
  b += kml_namespace;
  b += "\">\r\n<Folder>\r\n"sv;
}

void KmlWriter::end_kml() { text() += form22_ ? "</Document>\r\n</kml>\r\n"sv : "</Folder>\r\n</kml>\r\n"sv; }

void KmlWriter::split(std::string_view csv) {
  record_.assign(csv);
  split_record(record_, views_);
  fields_.assign(views_);
  ahead_ = false;
}

bool KmlWriter::hdop_rejects() const {
  if (hdop_ == no_position) return false;
  const std::string_view field = fields_[static_cast<std::size_t>(hdop_)];
  // A logger writes HDOP as a short decimal ("1.06"): compared with the
  // whole-number limit digit by digit, exactly as the number would compare.
  // Digits and one point are read by parse_number alike, whatever the
  // separator.
  {
    std::size_t i = 0;
    std::int64_t whole = 0;
    while (i < field.size() && i < 9 && is_digit(field[i])) whole = whole * 10 + (field[i++] - '0');
    const std::size_t whole_digits = i;
    bool fraction = false;
    std::size_t fraction_digits = 0;
    if (whole_digits > 0 && i < field.size() && field[i] == '.') {
      for (++i; i < field.size() && fraction_digits < 6 && is_digit(field[i]); ++i, ++fraction_digits)
        fraction |= field[i] != '0';
    }
    if (whole_digits > 0 && i == field.size())
      return whole > settings_.hdop_max || (whole == settings_.hdop_max && fraction);
  }
  return hdop_read_rejects(field);
}

// Kept out of line, so that the short road above stays small enough to go
// inline into the record's writers.
[[gnu::noinline]] bool KmlWriter::hdop_read_rejects(std::string_view field) const {
  // A value that is not a number (an empty field included) filters nothing.
  auto v = parse_number(field, decimal_comma_);
  return v && *v > settings_.hdop_max;
}

// With `signs_apart` the caller writes lat_minus_ / lon_minus_ itself, as a
// "-" before the view.
void KmlWriter::coordinates(bool signs_apart) {
  const bool lat_number = coordinate(lat_view_, lat_minus_, lat_text_, lat_digits_,
                                     fields_[static_cast<std::size_t>(lat_)], Axis::latitude, lat_dir_, signs_apart);
  const bool lon_number = coordinate(lon_view_, lon_minus_, lon_text_, lon_digits_,
                                     fields_[static_cast<std::size_t>(lon_)], Axis::longitude, lon_dir_, signs_apart);
  not_a_number_ = !lat_number || !lon_number;
}

// One coordinate into `coord`, which is the field itself (perhaps less
// trailing zeros, with `minus` set only when `sign_apart`), `digits` or
// `store`; false when it is still no number, and then its text stays as the
// file has it. Inline, for the two values of nearly every log: a short
// plain decimal with its direction letter, or a plain number where there
// is no letter. Every other value goes on to signed_coordinate.
inline bool KmlWriter::coordinate(std::string_view& coord, bool& minus, std::string& store, char* digits,
                                  std::string_view field, Axis axis, position_t dir, bool sign_apart) {
  minus = false;
  const char positive = axis == Axis::latitude ? 'N' : 'E', negative = axis == Axis::latitude ? 'S' : 'W';
  int column = 0;  // the direction column's letter: +1, -1, or 0 when it has none
  if (dir != no_position) {
    const std::string_view letter = fields_[static_cast<std::size_t>(dir)];
    column = is_letter(letter, positive) ? 1 : is_letter(letter, negative) ? -1 : 0;
  }
  if (column == 0) {
    if (is_plain_number(field)) {
      coord = field;
      return true;
    }
  } else if (const std::string_view t = ahead_ ? short_decimal_form_ahead(field) : short_decimal_form(field);
             !t.empty()) {
    if (column > 0 || sign_apart) {
      coord = t;
      minus = column < 0;
    } else {
      digits[0] = '-';
      std::memcpy(digits + 1, t.data(), t.size());
      coord = std::string_view(digits, t.size() + 1);
    }
    return true;
  }
  return signed_coordinate(coord, store, digits, field, axis, dir, column);
}

// The values coordinate() does not take on its short road; out of line.
[[gnu::noinline]] bool KmlWriter::signed_coordinate(std::string_view& coord, std::string& store, char* digits,
                                                    std::string_view field, Axis axis, position_t dir, int column) {
  if (column != 0) {
    if (std::size_t n = write_signed_decimal(field, column < 0, digits)) {
      coord = std::string_view(digits, n);
      return true;
    }
    if (auto v = parse_number(field)) {
      store.clear();
      append_number(store, column < 0 ? -std::fabs(*v) : std::fabs(*v));
      coord = store;
      return true;
    }
  }
  const bool number = mend_coordinate(store, field, axis, dir, column);
  coord = store;
  return number;
}

// A coordinate that is not a plain number: spaces around it, a decimal
// comma, a hemisphere letter, degrees and minutes. `column` as coordinate()
// found it.
bool KmlWriter::mend_coordinate(std::string& coord, std::string_view field, Axis axis, position_t dir, int column) {
  coord.assign(field);
  const Coordinate c = read_coordinate(field, axis, decimal_comma_);
  if (!c.ok) return false;
  if (column != 0) {
    coord.clear();
    append_coordinate(coord, c, column < 0);
    return true;
  }
  // The value's own letter counts only when the direction column says
  // nothing at all.
  if (c.letter && dir != no_position && !trim_spaces(fields_[static_cast<std::size_t>(dir)]).empty()) return false;
  if (!c.letter && !c.sexagesimal) {
    // Only spaces around it or a decimal comma in it: the number as written.
    coord.assign(c.trimmed);
    for (char& ch : coord)
      if (ch == ',') ch = '.';
    return true;
  }
  coord.clear();
  append_coordinate(coord, c, c.negative);
  return true;
}

bool KmlWriter::elevation(std::string_view& elevation) {
  if (elev_ == no_position) return false;
  const std::string_view field = fields_[static_cast<std::size_t>(elev_)];
  if (!feet_ && !decimal_comma_) {
    // Most elevations are a number, perhaps with " m" after it: with no "m"
    // and no "f" before the closing run of "m" and spaces, taking the "m"
    // out and trimming leaves the number's text as it stands.
    if (plain_elevation(field, ahead_, elevation)) return true;
  }
  elevation = mended_elevation(field);
  return true;
}

// The elevation that is not a plain number with perhaps " m" after it; out
// of line, as hdop_read_rejects.
[[gnu::noinline]] std::string_view KmlWriter::mended_elevation(std::string_view field) {
  std::string& alt = alt_text_;
  alt.assign(field);
  // A field named in feet (ALT(FT)) holds feet throughout, as if each value
  // said "ft".
  if (feet_ || alt.find("ft") != std::string::npos) {
    remove_all(alt, "ft");
    // Feet to whole metres, an exact half to the even neighbour; a rest
    // that is not a number stays as it is.
    if (auto feet = parse_number(alt, decimal_comma_)) {
      double metres = std::nearbyint(*feet / feet_per_metre);
      alt.clear();
      append_number(alt, metres);
    }
  }
  remove_m(alt);
  std::string_view t = trim_spaces(alt);
  if (t.size() != alt.size()) alt.assign(t);
  if (decimal_comma_) decimal_comma_to_point(alt, true);
  return alt;
}

bool KmlWriter::is_point_of_interest(std::string_view field) {
  const std::string_view poi = settings_.poi_type;
  // A logger's record type is a letter or two ("T", "B"): with no "&" in it
  // and no longer than the setting, the search comes down to one compare.
  if (field.size() <= poi.size() && field.size() <= 8) {
    bool amp = false, differs = field.size() != poi.size();
    for (std::size_t i = 0; i < field.size(); ++i) {
      amp |= field[i] == '&';
      differs |= field[i] != poi[i];
    }
    if (!amp) return !differs;
  }
  // Record values arrive escaped; the setting is the user's own text, so the
  // field is looked at as the user wrote it: "<" finds "&lt;", "amp" no "&".
  if (field.find('&') != std::string_view::npos) {
    unescaped_.clear();
    append_xml_unescaped(unescaped_, field);
    field = unescaped_;
  }
  return field.find(settings_.poi_type) != std::string_view::npos;
}

bool KmlWriter::process_csv_point(std::string_view csv) {
  split(csv);
  return process_point_fields();
}

bool KmlWriter::process_point_fields() {
  // Both filters only leave a record out. The text test goes first: in both
  // mode it leaves out nearly every record before any number is read.
  if (rcr_ != no_position && !is_point_of_interest(fields_[static_cast<std::size_t>(rcr_)])) return false;
  if (hdop_rejects()) return false;

  // The number of an unnamed point is left to the run, which knows the
  // points before.
  const std::string_view nam = name_ != no_position ? fields_[static_cast<std::size_t>(name_)] : "Point "sv;

  std::string_view ico;
  if (icon_ != no_position)
    ico = sel_.ICON_COL_browse ? std::string_view(paddle_escaped_) : fields_[static_cast<std::size_t>(icon_)];

  coordinates();
  const bool has_alt = elevation(alt_view_);
  const std::string_view alt = alt_view_;
  if (form22_) {
    const std::string_view when(when_, time_of_record());
    des_.clear();
    append_description(des_);
    add_placemark22(des_, nam, lat_view_, lon_view_, has_alt ? &alt : nullptr, ico, when);
  } else {
    // The description goes straight into the document: it is most of a
    // placemark, and a copy of it on the way would cost as much again.
    std::string& b = text();
    b += "  <Placemark>\r\n    <description>"sv;
    append_description(b);
    add_placemark_after_description(nam, lat_view_, lon_view_, has_alt ? &alt : nullptr, ico);
  }
  if (name_ == no_position) out_->number_at.push_back(name_end_);
  return true;
}

void KmlWriter::append_description(std::string& b) const {
  const FieldLabels& l = *labels_;
  std::size_t bound = l.described_bytes;
  for (std::size_t j : l.described) bound += fields_[j].size();
  Appender a(b, bound);
  for (std::size_t k = 0; k < l.described.size(); ++k) {
    a.put(l.lead_in[k]);
    a.put(trim_spaces(fields_[l.described[k]]));
  }
  a.put(l.lead_out);
}

void KmlWriter::add_placenmark(std::string_view des, std::string_view nam, std::string_view lat, std::string_view lon,
                               const std::string_view* alt, std::string_view ico) {
  std::string& b = text();
  // Neighbouring literal lines go in as one piece: fewer, longer copies.
  b += "  <Placemark>\r\n    <description>"sv;
  b += des;
  add_placemark_after_description(nam, lat, lon, alt, ico);
}

void KmlWriter::add_placemark_after_description(std::string_view nam, std::string_view lat, std::string_view lon,
                                                const std::string_view* alt, std::string_view ico) {
  constexpr std::string_view name_open = "</description>\r\n    <name>"sv, name_close = "</name>\r\n"sv;
  constexpr std::string_view icon_open = "<Style>\r\n  <IconStyle>\r\n    <Icon>\r\n      <href>"sv,
                             icon_close = "</href>\r\n    </Icon>\r\n  </IconStyle>\r\n</Style>\r\n"sv;
  constexpr std::string_view absolute =
      "      <Point>\r\n        <altitudeMode>absolute</altitudeMode>\r\n        <coordinates>"sv;
  constexpr std::string_view clamped =
      "      <Point>\r\n        <altitudeMode>clampToGround</altitudeMode>\r\n        <coordinates>"sv;
  constexpr std::string_view point_close = "</coordinates>\r\n      </Point>\r\n  </Placemark>\r\n"sv;
  const std::string_view prefix =
      sel_.ICON_COL_browse ? std::string_view(picked_prefix_) : std::string_view(icon_prefix_);
  std::size_t bound = name_open.size() + nam.size() + name_close.size() + clamped.size() + lon.size() + 1 + lat.size() +
                      point_close.size();
  if (!ico.empty()) bound += icon_open.size() + prefix.size() + ico.size() + icon_close.size();
  if (alt) bound += 1 + alt->size();
  Appender a(text(), bound);
  a.put(name_open);
  a.put(nam);
  name_end_ = a.size();
  a.put(name_close);
  if (!ico.empty()) {
    a.put(icon_open);
    a.put(prefix);
    a.put(ico);
    a.put(icon_close);
  }
  a.put(alt ? absolute : clamped);
  a.put(lon);
  a.put(',');
  a.put(lat);
  if (alt) {
    a.put(',');
    a.put(*alt);
  }
  a.put(point_close);
}

void KmlWriter::prepare_linestring() {
  if (form22_) return prepare_linestring22();
  std::string& b = text();
  b += "  <Placemark>\r\n";
  b += "    <name>Google Earth - New Path</name>\r\n";
  b += "    <Style>\r\n";
  b += "      <LineStyle>\r\n";
  b += "        <color>";
  append_xml_escaped(b, sel_.line_color);
  b += "</color>\r\n";
  b += "        <width>";
  append_integer(b, sel_.line_width);
  b += "</width>\r\n";
  b += "      </LineStyle>\r\n";
  b += "    </Style>\r\n";
  b += "<LineString id=\"khLineString553\">\r\n";
  b += "  <extrude>0</extrude>\r\n";
  b += sel_.opt_tess ? "    <tessellate>1</tessellate>\r\n" : "    <tessellate>0</tessellate>\r\n";
  b += elev_ != no_position ? "    <altitudeMode>absolute</altitudeMode>\r\n"
                            : "    <altitudeMode>clampToGround</altitudeMode>\r\n";
  b += "      <coordinates>\r\n";
}

bool KmlWriter::process_csv_line(std::string_view csv) {
  split(csv);
  const bool written = process_line_fields();
  flush_tuples();
  return written;
}

bool KmlWriter::process_line_fields() {
  if (hdop_rejects()) return false;
  if (track_) return process_track_record();
  coordinates(true);
  const std::string_view alt = elevation(alt_view_) ? alt_view_ : "0"sv;
  // A tuple is a few dozen bytes in eight pieces: put together with inline
  // moves in the writer's own buffer, it goes into the chunk with a few
  // hundred others in one append.
  constexpr std::size_t room = 96;
  if (lon_view_.size() + lat_view_.size() + alt.size() + 6 <= room) {
    if (staged_size_ != 0 && staged_to_ != out_) flush_tuples();
    if (staged_size_ + room > sizeof staged_) flush_tuples();
    staged_to_ = out_;
    char* p = staged_ + staged_size_;
    *p = '-';
    p += lon_minus_;
    p = put_short(p, lon_view_);
    *p++ = ',';
    *p = '-';
    p += lat_minus_;
    p = put_short(p, lat_view_);
    *p++ = ',';
    p = put_short(p, alt);
    *p++ = '\r';
    *p++ = '\n';
    staged_size_ = static_cast<std::size_t>(p - staged_);
    return true;
  }
  std::string& b = text();
  if (lon_minus_) b += '-';
  b += lon_view_;
  b += ',';
  if (lat_minus_) b += '-';
  b += lat_view_;
  b += ',';
  b += alt;
  b += "\r\n"sv;
  return true;
}

void KmlWriter::flush_tuples() {
  if (staged_size_ == 0) return;
  staged_to_->text.append(staged_, staged_size_);
  staged_size_ = 0;
}

void KmlWriter::end_linestring() {
  if (form22_) {
    text() += track_ ? "    </gx:Track>\r\n  </Placemark>\r\n"sv
                     : "      </coordinates>\r\n    </LineString>\r\n  </Placemark>\r\n"sv;
    return;
  }
  text() +=
      "      </coordinates>\r\n"
      "    </LineString>\r\n"
      "  </Placemark>\r\n"sv;
}

}  // namespace gridpin
