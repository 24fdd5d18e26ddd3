#pragma once
// What a record says, read from its split fields: whether the filters keep
// it, its position, its elevation, its time, its name and its icon. Both
// forms of document read their records through this one reader; their
// writers (kml_forms.h) only lay the values out as text.
//
// The values nearly every log holds (a short plain decimal with its
// direction letter, a plain number, an HDOP of a few digits, a record type
// of a letter or two, an elevation with perhaps " m" after it) are decided
// by the inline functions at the end of this header, where the writers use
// them; anything else goes on, out of line, to record_reader.cpp.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <map>
#include <memory>

#include "gridpin/coordinate.h"
#include "gridpin/number.h"
#include "gridpin/projection.h"
#include "gridpin/record_fields.h"
#include "gridpin/simd8.h"
#include "gridpin/state.h"
#include "gridpin/time_stamp.h"

namespace gridpin {

/// The projections a reader of projected coordinates needs: one for the
/// coordinate reference system given, or one per UTM zone met. Each copy
/// (each thread of a run) makes its own as it needs them, since a PROJ
/// object is for one thread.
class Projector {
 public:
  Projector() = default;
  explicit Projector(std::string crs) : crs_(std::move(crs)) {}
  Projector(const Projector& other) : crs_(other.crs_) {}
  Projector& operator=(const Projector& other) {
    crs_ = other.crs_;
    made_.clear();
    return *this;
  }
  /// x and y of the given system, or of `zone` where none is given, into
  /// degrees; false when they have no place there.
  bool degrees(const UtmZone* zone, double x, double y, double& lon, double& lat);

 private:
  std::string crs_;
  std::map<int, std::unique_ptr<Projection>> made_;  // by zone (south negative), 0 for crs_
};

/// Reads the records of one document. Holds references to the header
/// analysis, the settings and the selections, which must outlive it; keeps
/// nothing from one record to the next but its buffers, so each thread of a
/// run reads with a copy of its own. Selections that name no field of the
/// header (out of range) count as none.
class RecordReader {
 public:
  RecordReader(const HeaderInfo& header, const Settings& settings, const Selections& selections);

  /// Why a coordinate cannot be written.
  enum class Fault : std::uint8_t {
    none,
    unreadable,  // no reading makes a number of it
    out_of_range,  // a number beyond 90 (latitude) or 180 (longitude) degrees
  };

  /// A record's latitude and longitude as they are written: each the field
  /// itself where no rule changes it (perhaps less trailing zeros), else
  /// digits or text the reader keeps until it reads the next position.
  struct Position {
    std::string_view lat, lon;
    /// Read with signs apart: a "-" goes before lat / lon when written,
    /// so that a field's digits need no copy.
    bool lat_minus = false, lon_minus = false;
    /// A record whose latitude or longitude cannot be written has no
    /// position: it is left out.
    Fault lat_fault = Fault::none, lon_fault = Fault::none;
    bool ok() const { return lat_fault == Fault::none && lon_fault == Fault::none; }
  };

  /// What elevation() found.
  enum class Elevation : std::uint8_t {
    none,  // no elevation column
    read,  // a number, in `alt`: a view of the field
    mended,  // a number, in `alt`: made by the reader, kept until its next call
    unreadable,  // the column holds no number here (empty, "n/a", "-", ...)
  };

  /// The precision filter leaves the record out: its HDOP is a number
  /// above HDOP_MAX. A value that is not a number (an empty one included)
  /// filters nothing.
  bool precision_rejects(const RecordFields& csv) const;
  /// The point-of-interest filter keeps the record as a point: in both
  /// mode, its point-of-interest field holds POI_TYPE; otherwise always.
  bool point_of_interest(const RecordFields& csv);
  /// The record's position; with `signs_apart` a sign a direction letter
  /// gives may be left to the writer (Position::lat_minus, lon_minus).
  /// Returns p.ok(), taken from the faults before they are stored: reading
  /// the two one-byte stores back as one word would wait on the store.
  bool position(const RecordFields& csv, bool signs_apart, Position& p);
  /// The elevation to write, when there is an elevation column: the field
  /// less its "m" and the spaces around it, feet turned into whole metres.
  Elevation elevation(const RecordFields& csv, std::string_view& alt);
  /// The record's time as UTC text (valid until the next call); empty when
  /// there are no time fields or the record's cannot be read.
  std::string_view time(const RecordFields& csv);
  /// The name field's value; only when named().
  std::string_view name(const RecordFields& csv) const { return csv[static_cast<std::size_t>(name_)]; }
  /// For messages: why the position of a record (whose Position is not
  /// ok) cannot be written, as "the latitude "ten" cannot be read".
  std::string position_fault_text(const RecordFields& csv, const Position& p) const;
  /// The elevation field's value, and the time field's (the date's, then
  /// the time's, when they are two), as the user wrote them.
  std::string elevation_text(const RecordFields& csv) const;
  std::string time_text(const RecordFields& csv) const;
  /// Why a record whose time() is empty has none: "a time of day without
  /// a date", "a date without a time of day", "no date and time gridpin
  /// reads".
  std::string time_fault_text(const RecordFields& csv) const;
  /// The icon: the picked image's name, the icon field's value, or empty.
  std::string_view icon(const RecordFields& csv) const {
    if (icon_ == no_position) return {};
    return icon_picked_ ? std::string_view(picked_name_) : csv[static_cast<std::size_t>(icon_)];
  }

  bool named() const { return name_ != no_position; }
  bool has_elevation() const { return elev_ != no_position; }
  bool has_times() const { return times_.any(); }
  /// Every point's icon is the image picked through "<Browse>".
  bool icon_picked() const { return icon_ != no_position && icon_picked_; }
  /// The picked image's file name, cleaned and escaped; empty when none.
  std::string_view picked_name() const { return picked_name_; }

 private:
  Fault coordinate(const RecordFields& csv, std::string_view& coord, bool& minus, std::string& store, char* digits,
                   std::string_view field, Axis axis, position_t dir, bool nmea, bool sign_apart);
  Fault signed_coordinate(const RecordFields& csv, std::string_view& coord, std::string& store, char* digits,
                          std::string_view field, Axis axis, position_t dir, bool nmea, int column);
  bool mend_coordinate(const RecordFields& csv, std::string& coord, std::string_view field, Axis axis, position_t dir,
                       int column);
  void other_position(const RecordFields& csv, Position& p);
  void whole_position(const RecordFields& csv, Position& p);
  void projected_position(const RecordFields& csv, Position& p);
  bool precision_read_rejects(std::string_view field) const;
  bool point_of_interest_read(std::string_view field);
  Elevation mended_elevation(std::string_view field, std::string_view& alt);

  const Settings& settings_;
  const Selections& sel_;
  // Resolved once per document: -1 where a column is absent or out of range.
  position_t lat_ = no_position, lon_ = no_position, elev_ = no_position;
  position_t name_ = no_position, icon_ = no_position;
  position_t hdop_ = no_position, rcr_ = no_position;
  position_t lat_dir_ = no_position, lon_dir_ = no_position;
  // Fields separated by other than ",": a "," in a number is its point.
  bool decimal_comma_ = false;
  // The elevation field's name says feet: every value is in feet.
  bool feet_ = false;
  // The coordinate columns hold NMEA's degrees and minutes (ddmm.mmm), as
  // the header analysis found in the file's first lines.
  bool nmea_lat_ = false, nmea_lon_ = false;
  // One field holds both latitude and longitude (a pair, a WKT point).
  bool one_field_ = false;
  // The latitude and longitude fields hold a map grid's northing and
  // easting, of the system given or of each record's UTM zone.
  bool projected_ = false;
  position_t zone_ = no_position;
  Projector projector_;
  // one_field_ or projected_: the position is read out of line.
  bool other_position_ = false;
  bool icon_picked_ = false;
  std::string picked_name_;
  TimeColumns times_;

  // Reused from record to record.
  std::string unescaped_;
  std::string lat_text_, lon_text_, alt_text_;
  char lat_digits_[max_signed_decimal], lon_digits_[max_signed_decimal];
  char when_[max_utc_text];
};

// The inline roads: what nearly every record takes.

namespace record_reading {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A direction letter applies when the whole field is that one letter, in
// either case: "n" works, " N" or "North" do not.
inline bool is_letter(std::string_view field, char upper) {
  return field.size() == 1 && (field[0] == upper || field[0] == upper - 'A' + 'a');
}

// The elevation's fast road: false when the value holds an "m" or "f"
// before its closing run of "m" and spaces, or is no plain number (a sign,
// digits and one point) once that run and its leading spaces are gone;
// else that number. A value of up to 16 bytes is looked at in one 16-byte
// step, loaded where it stands when `ahead` (16 bytes can be read from the
// field's start), else copied out first.
inline bool plain_elevation(std::string_view field, bool ahead, std::string_view& elevation) {
  if (field.size() <= 16) {
    const simd8 v = ahead ? simd8::load(field.data()) : simd8::load_tail(field.data(), field.size(), 0);
    const unsigned valid = simd::first_bytes(field.size());
    auto mask = [&](char c) { return (v == simd8::splat(c)).mask() & valid; };
    const unsigned spaces = mask(' '), m = mask('m'), f = mask('f');
    const unsigned body = valid & ~(spaces | m);
    const std::size_t end = body == 0 ? 0 : 32 - static_cast<std::size_t>(std::countl_zero(body));
    const unsigned value = (1u << end) - 1;
    if (((m | f) & value) != 0) return false;
    const unsigned text = value & ~spaces;
    const std::size_t start = text == 0 ? end : static_cast<std::size_t>(std::countr_zero(text));
    // Digits and at most one point: a number as it stands (anything else,
    // a sign included, goes the long way).
    const simd8 below_ten = sub_saturated(v - simd8::splat('0'), simd8::splat(9));
    const unsigned number = value & ~((1u << start) - 1);
    const unsigned digits = (below_ten == simd8::splat(0)).mask() & number;
    const unsigned other = number & ~digits;
    if (digits == 0 || (other & (other - 1)) != 0 || (other != 0 && field[std::countr_zero(other)] != '.'))
      return false;
    elevation = std::string_view(field.data() + start, end - start);
    return true;
  }
  // A longer value (rare: a logger writes a few digits) is more than one
  // step's mask holds, so it is read byte by byte.
  std::string_view value = field;
  while (!value.empty() && (value.back() == ' ' || value.back() == 'm')) value.remove_suffix(1);
  for (const char c : value)
    if (c == 'm' || c == 'f') return false;
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (!is_plain_number(value)) return false;
  elevation = value;
  return true;
}

}  // namespace record_reading

inline bool RecordReader::precision_rejects(const RecordFields& csv) const {
  using record_reading::is_digit;
  if (hdop_ == no_position) return false;
  const std::string_view field = csv[static_cast<std::size_t>(hdop_)];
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
  return precision_read_rejects(field);
}

inline bool RecordReader::point_of_interest(const RecordFields& csv) {
  if (rcr_ == no_position) return true;
  const std::string_view field = csv[static_cast<std::size_t>(rcr_)];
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
  return point_of_interest_read(field);
}

[[gnu::always_inline]] inline bool RecordReader::position(const RecordFields& csv, bool signs_apart, Position& p) {
  if (other_position_) {
    other_position(csv, p);
    return p.ok();
  }
  const Fault lat = coordinate(csv, p.lat, p.lat_minus, lat_text_, lat_digits_, csv[static_cast<std::size_t>(lat_)],
                               Axis::latitude, lat_dir_, nmea_lat_, signs_apart);
  const Fault lon = coordinate(csv, p.lon, p.lon_minus, lon_text_, lon_digits_, csv[static_cast<std::size_t>(lon_)],
                               Axis::longitude, lon_dir_, nmea_lon_, signs_apart);
  p.lat_fault = lat;
  p.lon_fault = lon;
  return lat == Fault::none && lon == Fault::none;
}

// One coordinate into `coord`, which is the field itself (perhaps less
// trailing zeros, with `minus` set only when `sign_apart`), `digits` or
// `store`. Inline, for the two values of nearly every log: a short plain
// decimal with its direction letter, or a plain number where there is no
// letter, either plainly within the axis's range. Every other value goes
// on to signed_coordinate.
[[gnu::always_inline]] inline RecordReader::Fault RecordReader::coordinate(const RecordFields& csv,
                                                                           std::string_view& coord, bool& minus,
                                                                           std::string& store, char* digits,
                                                                           std::string_view field, Axis axis,
                                                                           position_t dir, bool nmea, bool sign_apart) {
  using record_reading::is_letter;
  minus = false;
  const char positive = axis == Axis::latitude ? 'N' : 'E', negative = axis == Axis::latitude ? 'S' : 'W';
  int column = 0;  // the direction column's letter: +1, -1, or 0 when it has none
  if (dir != no_position) {
    const std::string_view letter = csv[static_cast<std::size_t>(dir)];
    column = is_letter(letter, positive) ? 1 : is_letter(letter, negative) ? -1 : 0;
  }
  if (column == 0) {
    if (plainly_in_range(field, axis)) {
      coord = field;
      return Fault::none;
    }
  } else if (const std::string_view t =
                 csv.readable_ahead() ? short_decimal_form_ahead(field) : short_decimal_form(field);
             !t.empty() && short_form_in_range(t, axis)) {
    if (column > 0 || sign_apart) {
      coord = t;
      minus = column < 0;
    } else {
      digits[0] = '-';
      std::memcpy(digits + 1, t.data(), t.size());
      coord = std::string_view(digits, t.size() + 1);
    }
    return Fault::none;
  }
  return signed_coordinate(csv, coord, store, digits, field, axis, dir, nmea, column);
}

inline RecordReader::Elevation RecordReader::elevation(const RecordFields& csv, std::string_view& alt) {
  if (elev_ == no_position) return Elevation::none;
  const std::string_view field = csv[static_cast<std::size_t>(elev_)];
  // Most elevations are a number, perhaps with " m" after it: with no "m"
  // and no "f" before the closing run of "m" and spaces, taking the "m"
  // out and trimming leaves the number's text as it stands.
  if (!feet_ && !decimal_comma_ && record_reading::plain_elevation(field, csv.readable_ahead(), alt))
    return Elevation::read;
  // The mended value goes through a local of its own, so that the caller's
  // view never has its address taken: on the fast road above it stays in
  // registers rather than being stored in halves and read back whole.
  std::string_view mended;
  const Elevation e = mended_elevation(field, mended);
  alt = mended;
  return e;
}

}  // namespace gridpin
