#include "gridpin/record_reader.h"

#include <cmath>

#include "gridpin/clean_text.h"
#include "gridpin/header.h"
#include "gridpin/xml_text.h"

namespace gridpin {

namespace {

constexpr double feet_per_metre = 3.2808399;

position_t in_range(position_t p, count_t fields) { return p >= 0 && p < fields ? p : no_position; }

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
  auto nmea = [&](position_t p, bool lat) {
    if (p == no_position || static_cast<std::size_t>(p) >= header.columns.size()) return false;
    const ColumnLook& look = header.columns[static_cast<std::size_t>(p)];
    return lat ? look.nmea_latitude : look.nmea_longitude;
  };
  nmea_lat_ = nmea(lat_, true);
  nmea_lon_ = nmea(lon_, false);
  one_field_ = lat_ != no_position && lat_ == lon_;
  // Projected: the system given, or the file's grid with its zone field.
  const bool grid = header.projected && lat_ == header.pos_lat && lon_ == header.pos_lon;
  if (!sel_.crs.empty()) {
    projected_ = true;
    projector_ = Projector(sel_.crs);
  } else if (grid && header.pos_zone != no_position) {
    projected_ = true;
    zone_ = in_range(header.pos_zone, n);
  }
  if (projected_) one_field_ = false;
  other_position_ = one_field_ || projected_;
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
// The text written is what the readings below make of the value; a value
// that is no number, or that is beyond the axis's range, may still be
// NMEA's degrees and minutes run together, and is else no coordinate.
[[gnu::noinline]] RecordReader::Fault RecordReader::signed_coordinate(const RecordFields& csv, std::string_view& coord,
                                                                      std::string& store, char* digits,
                                                                      std::string_view field, Axis axis, position_t dir,
                                                                      bool nmea, int column) {
  // The direction column's letter, or the value's own when the column says
  // nothing at all, gives the sign.
  auto as_nmea = [&] {
    const Coordinate c = read_nmea(field, axis, decimal_comma_);
    if (!c.ok) return false;
    if (column == 0 && c.letter && dir != no_position && !trim_spaces(csv[static_cast<std::size_t>(dir)]).empty())
      return false;
    store.clear();
    append_number(store, (column != 0 ? column < 0 : c.negative) ? -std::fabs(c.value) : std::fabs(c.value));
    coord = store;
    return true;
  };
  if (nmea && as_nmea()) return Fault::none;
  bool number = false;
  if (column != 0) {
    if (std::size_t n = write_signed_decimal(field, column < 0, digits)) {
      coord = std::string_view(digits, n);
      number = true;
    } else if (auto v = parse_number(field)) {
      store.clear();
      append_number(store, column < 0 ? -std::fabs(*v) : std::fabs(*v));
      coord = store;
      number = true;
    }
  }
  if (!number) {
    number = mend_coordinate(csv, store, field, axis, dir, column);
    coord = store;
  }
  if (number) {
    const auto v = parse_number(coord);
    if (v && std::fabs(*v) <= (axis == Axis::latitude ? 90 : 180)) return Fault::none;
  }
  if (!nmea && as_nmea()) return Fault::none;
  coord = field;
  return number ? Fault::out_of_range : Fault::unreadable;
}

[[gnu::noinline]] void RecordReader::other_position(const RecordFields& csv, Position& p) {
  if (projected_) {
    projected_position(csv, p);
  } else {
    whole_position(csv, p);
  }
}

// Both coordinates from the one field that holds them.
void RecordReader::whole_position(const RecordFields& csv, Position& p) {
  p.lat_minus = p.lon_minus = false;
  const std::string_view field = csv[static_cast<std::size_t>(lat_)];
  const gridpin::Position read = read_position(field, decimal_comma_);
  if (!read.ok) {
    p.lat = p.lon = field;
    p.lat_fault = p.lon_fault = Fault::unreadable;
    return;
  }
  lat_text_.clear();
  append_coordinate(lat_text_, read.lat, read.lat.negative);
  lon_text_.clear();
  append_coordinate(lon_text_, read.lon, read.lon.negative);
  p.lat = lat_text_;
  p.lon = lon_text_;
  p.lat_fault = p.lon_fault = Fault::none;
}

bool Projector::degrees(const UtmZone* zone, double x, double y, double& lon, double& lat) {
  const int key = zone ? (zone->south ? -zone->number : zone->number) : 0;
  auto found = made_.find(key);
  if (found == made_.end()) {
    std::string error;
    found = made_.emplace(key, Projection::to_wgs84(zone ? utm_crs(*zone) : crs_, error)).first;
  }
  return found->second && found->second->degrees(x, y, lon, lat);
}

// A map grid's easting and northing into degrees.
void RecordReader::projected_position(const RecordFields& csv, Position& p) {
  p.lat_minus = p.lon_minus = false;
  p.lat = csv[static_cast<std::size_t>(lat_)];
  p.lon = csv[static_cast<std::size_t>(lon_)];
  const auto northing = parse_number(p.lat, decimal_comma_), easting = parse_number(p.lon, decimal_comma_);
  p.lat_fault = northing ? Fault::none : Fault::unreadable;
  p.lon_fault = easting ? Fault::none : Fault::unreadable;
  if (!p.ok()) return;
  std::optional<UtmZone> zone;
  if (zone_ != no_position) {
    zone = read_utm_zone(csv[static_cast<std::size_t>(zone_)]);
    if (!zone) {
      p.lat_fault = Fault::unreadable;
      return;
    }
  }
  double lon = 0, lat = 0;
  if (!projector_.degrees(zone ? &*zone : nullptr, *easting, *northing, lon, lat)) {
    p.lat_fault = Fault::out_of_range;
    return;
  }
  // To a tenth of a millimetre: what a projection computes past that is
  // noise of its arithmetic.
  lat_text_.clear();
  append_number(lat_text_, std::round(lat * 1e9) / 1e9);
  lon_text_.clear();
  append_number(lon_text_, std::round(lon * 1e9) / 1e9);
  p.lat = lat_text_;
  p.lon = lon_text_;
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
[[gnu::noinline]] RecordReader::Elevation RecordReader::mended_elevation(std::string_view field,
                                                                         std::string_view& elevation) {
  std::string& alt = alt_text_;
  alt.assign(field);
  // A field named in feet (ALT(FT)) holds feet throughout, as if each value
  // said "ft".
  if (feet_ || alt.find("ft") != std::string::npos) {
    remove_all(alt, "ft");
    // Feet to whole metres, an exact half to the even neighbour.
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
  // What is left must be a number: a <coordinates> tuple holds nothing else.
  if (!parse_number(alt)) return Elevation::unreadable;
  elevation = alt;
  return Elevation::mended;
}

namespace {

// A field's value as the user wrote it, cut to a length a message can show.
std::string shown_value(std::string_view field) {
  std::string s;
  append_xml_unescaped(s, field);
  constexpr std::size_t most = 40;
  if (s.size() > most) {
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
    s += "...";
  }
  return s;
}

}  // namespace

std::string RecordReader::position_fault_text(const RecordFields& csv, const Position& p) const {
  if (one_field_) return "the position \"" + shown_value(csv[static_cast<std::size_t>(lat_)]) + "\" cannot be read";
  if (projected_) {
    std::string s = "the easting \"" + shown_value(csv[static_cast<std::size_t>(lon_)]) + "\" and northing \"" +
                    shown_value(csv[static_cast<std::size_t>(lat_)]) + "\"";
    if (zone_ != no_position) s += " of zone \"" + shown_value(csv[static_cast<std::size_t>(zone_)]) + "\"";
    return s + (p.lat_fault == Fault::out_of_range ? " lie nowhere on the earth" : " cannot be read");
  }
  const bool lat = p.lat_fault != Fault::none;
  const Fault fault = lat ? p.lat_fault : p.lon_fault;
  std::string s = lat ? "the latitude \"" : "the longitude \"";
  s += shown_value(csv[static_cast<std::size_t>(lat ? lat_ : lon_)]);
  s += fault == Fault::out_of_range ? (lat ? "\" is beyond 90 degrees" : "\" is beyond 180 degrees")
                                    : "\" cannot be read";
  return s;
}

std::string RecordReader::elevation_text(const RecordFields& csv) const {
  return elev_ == no_position ? std::string() : shown_value(csv[static_cast<std::size_t>(elev_)]);
}

std::string RecordReader::time_text(const RecordFields& csv) const {
  if (!times_.any()) return {};
  const auto field = [&](position_t p) {
    return static_cast<std::size_t>(p) < csv.size() ? csv[static_cast<std::size_t>(p)] : std::string_view();
  };
  std::string s = times_.date == no_position ? std::string() : shown_value(field(times_.date)) + " ";
  return s + shown_value(field(times_.time));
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

std::string RecordReader::time_fault_text(const RecordFields& csv) const {
  const auto field = [&](position_t p) {
    return static_cast<std::size_t>(p) < csv.size() ? csv[static_cast<std::size_t>(p)] : std::string_view();
  };
  CivilTime t;
  const DateOrder order = settings_.date_order;
  if (times_.date != no_position) {
    if (!read_date(field(times_.date), order, t)) return "the date cannot be read";
    return "the time of day cannot be read";
  }
  const std::string_view value = field(times_.time);
  if (read_time_of_day(value, t)) return "a time of day without a date";
  if (read_date(value, order, t)) return "a date without a time of day";
  return "no date and time gridpin reads";
}

}  // namespace gridpin
