#include "gridpin/record_reader.h"

#include <cmath>

#include "gridpin/clean_text.h"
#include "gridpin/header.h"
#include "gridpin/xml_text.h"

namespace gridpin {

namespace {

constexpr double feet_per_metre = 3.2808399;

position_t in_range(position_t p, count_t fields) { return p >= 0 && p < fields ? p : no_position; }

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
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

}  // namespace

RecordReader::RecordReader(const HeaderInfo& header, const Settings& settings, const Selections& selections)
    : settings_(settings), sel_(selections) {
  const count_t n = header.header_item_count;
  lat_ = in_range(sel_.LAT_COL, n);
  lon_ = in_range(sel_.LON_COL, n);
  // The elevation list decides the altitude; a has-flag without a field of
  // its own behaves as if the field were absent.
  elev_ = in_range(sel_.ELEV_COL, n);
  name_ = in_range(sel_.NAME_COL, n);
  // A picked image is every point's icon: icon_ then only says there is
  // one, and no field is read for it.
  icon_picked_ = sel_.ICON_COL_browse;
  icon_ = icon_picked_ ? 0 : in_range(sel_.ICON_COL, n);
  if (header.csv_has_hdop) hdop_ = in_range(header.pos_hdop, n);
  if (header.csv_has_rcr && sel_.type == OutputType::both) rcr_ = in_range(header.pos_rcr, n);
  if (header.csv_has_dir) {
    lat_dir_ = in_range(header.pos_lat_dir, n);
    lon_dir_ = in_range(header.pos_lon_dir, n);
  }
  decimal_comma_ = header.separator != ',';
  feet_ = elev_ != no_position && static_cast<std::size_t>(elev_) < header.header.size() &&
          is_feet_elevation(header.header[static_cast<std::size_t>(elev_)]);
  // A picked file name comes from outside any file the reader cleaned: it
  // gets the same cleaning, so the document stays valid UTF-8.
  std::string paddle;
  clean_text(sel_.global_paddle, paddle);
  append_xml_escaped(picked_name_, paddle);
  // Only the KML 2.2 form writes times.
  // KML 2.2 writes times; a path cut into trips reads them in either form,
  // for its trips' gaps, names and facts.
  if (sel_.kml_form == KmlForm::kml22 || (sel_.track.any() && sel_.type != OutputType::points))
    times_ = find_time_columns(header.header, sel_.time_fields);
}

// Kept out of line, so that the short road stays small enough to go inline
// into the record's writers.
[[gnu::noinline]] bool RecordReader::precision_read_rejects(std::string_view field) const {
  auto v = parse_number(field, decimal_comma_);
  return v && *v > settings_.hdop_max;
}

bool RecordReader::point_of_interest_read(std::string_view field) {
  // Record values arrive escaped; the setting is the user's own text, so the
  // field is looked at as the user wrote it: "<" finds "&lt;", "amp" no "&".
  if (field.find('&') != std::string_view::npos) {
    unescaped_.clear();
    append_xml_unescaped(unescaped_, field);
    field = unescaped_;
  }
  return field.find(settings_.poi_type) != std::string_view::npos;
}

// The values coordinate() does not take on its short road; out of line.
[[gnu::noinline]] bool RecordReader::signed_coordinate(const RecordFields& csv, std::string_view& coord,
                                                       std::string& store, char* digits, std::string_view field,
                                                       Axis axis, position_t dir, int column) {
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
  const bool number = mend_coordinate(csv, store, field, axis, dir, column);
  coord = store;
  return number;
}

// A coordinate that is not a plain number: spaces around it, a decimal
// comma, a hemisphere letter, degrees and minutes. `column` as coordinate()
// found it.
bool RecordReader::mend_coordinate(const RecordFields& csv, std::string& coord, std::string_view field, Axis axis,
                                   position_t dir, int column) {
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
  if (c.letter && dir != no_position && !trim_spaces(csv[static_cast<std::size_t>(dir)]).empty()) return false;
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

// The elevation that is not a plain number with perhaps " m" after it; out
// of line, as precision_read_rejects.
[[gnu::noinline]] std::string_view RecordReader::mended_elevation(std::string_view field) {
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

std::string_view RecordReader::time(const RecordFields& csv) {
  if (!times_.any()) return {};
  const auto field = [&](position_t p) {
    return static_cast<std::size_t>(p) < csv.size() ? csv[static_cast<std::size_t>(p)] : std::string_view();
  };
  const std::optional<std::string_view> date =
      times_.date == no_position ? std::nullopt : std::optional<std::string_view>(field(times_.date));
  return std::string_view(when_, record_time(date, field(times_.time), settings_.date_order, sel_.time_zone, when_));
}

}  // namespace gridpin
