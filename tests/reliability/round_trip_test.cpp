// Seeded random logs, converted in memory, read back with libxml2 and held
// against the plain model of the rules (model.h): what each placemark is
// called, where it stands, which records make the path, which lines are
// reported. A golden file shows one case; this shows thousands.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "kml_doc.h"
#include "model.h"

namespace gridpin {
namespace {

using reliability::br_mark;

// What the model says one case must give. predict fills it from the case alone and check holds the
// engine's document and report against it. The path's placemark is not among the points: it is
// described by the tuples and the two flags.
struct Expected {
  std::vector<reliability::PlacemarkText> points;
  std::vector<std::string> tuples;
  // True for the line and both types even when no record gives a vertex, so an empty path still
  // counts as one placemark.
  bool path = false;
  bool path_absolute = false;
  // Every faulty line, in file order, with the message of a record left
  // out for its position (empty for a wrong number of fields).
  std::vector<std::pair<std::int64_t, std::string>> problem_lines;
  // Both counts are of records, not of placemarks: a record that fails for its point and again for
  // the path adds one.
  std::int64_t no_position_count = 0;
  std::int64_t no_elevation_count = 0;
};

// Draws all the random parts of a case from one seeded engine, so the order of the calls decides
// what a seed means. A draw added, removed or moved changes the cases of the seeds from there on.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be at least 1, as the distribution needs a range that is not empty;
  // callers that may have no columns raise their count to 1 first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // The result refers into the list, which must not be empty. A braced list at the call lives only
  // to the end of that full expression, so callers copy the value out at once.
  template <class T>
  const T& one_of(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))];
  }

  // max_len counts draws from the alphabet, not bytes: one draw may add "]]>". The alphabet holds
  // no CR or LF, so a value cannot split its line and the line numbers stay those of the lines
  // list.
  std::string text(int max_len) {
    // Characters that matter to the rules: separators, quotes, XML specials,
    // the old placeholder and UTF-8 letters whose second byte is 0xAC.
    static const std::vector<std::string> alphabet = {"a", "b", "Z",   "0", "7", " ", " ", ",",  "\"", "&", "<",
                                                      ">", "'", "]]>", "¬", "ì", "Ь", "m", "ft", ".",  "-", "é"};
    std::string s;
    for (int n = pick(max_len + 1); n > 0; --n) s += one_of(alphabet);
    return s;
  }

  std::string coordinate() {
    // Draws 5 to 9 have no case of their own and go to the default, so 5 in 11 values are ordinary
    // decimals and the rest are awkward spellings.
    switch (pick(11)) {
      case 0: return one_of<std::string>({"", "abc", "1e5", "5,5", "12.5.1", ".5", "5.", "-0", "+3.25", "0"});
      case 10:
        return one_of<std::string>({"49.0733336N", "N 49.07", "125.7648551W", "e 12.5", "49°04'24.0N", "49 4 24 S",
                                    "33 52.2 s", "49:04:24n", "91N", "49.07E", " 12.5 ", "-49.07N", "49 60 N", "181 W",
                                    "1 2 3 4"});
      case 1: return " " + std::to_string(pick(90)) + ".50 ";
      case 2: return "0" + std::to_string(pick(90)) + "." + std::to_string(pick(1000));
      // Seven zeros and a digit, such as 0.00000003: a size that general number formatting would
      // write with an exponent.
      case 3: return "0.0000000" + std::to_string(1 + pick(9));
      // Up to 17 digits in a row, more than the 15 significant ones the model writes, and nearly
      // always far beyond any degree.
      case 4: return std::to_string(pick(1000000)) + std::to_string(pick(1000000)) + std::to_string(pick(100000));
      default: {
        std::ostringstream o;
        o.precision(pick(9) + 1);
        // The range is the same for both coordinates, so about half of these lie beyond 90 and are
        // faulty when they land in a latitude column.
        o << std::fixed << std::uniform_real_distribution<double>(-180, 180)(rng_);
        return o.str();
      }
    }
  }

  // The column's role picks the kind of value, and the first match wins. Roles the header lacks
  // are -1 and match no column.
  std::string value_for(const model::Header& h, std::size_t j) {
    const auto i = static_cast<std::int64_t>(j);
    if (i == h.lat_dir) return one_of<std::string>({"N", "S", "n", "s", " N", "North", "", "x", "E"});
    if (i == h.lon_dir) return one_of<std::string>({"E", "W", "e", "w", "W ", "West", "", "N"});
    if (i == h.hdop)
      return one_of<std::string>({"0.9", "10", "10.5", "", "x", " 3 ", "7.5", "8", "11", "6.4", "-2", "1e3"});
    if (i == h.rcr) return one_of<std::string>({"B", "T", "TB", "b", "", "BT", "&B"});
    // Other columns now and then get elevation or coordinate texts too, because make_case may
    // select any column for those roles whatever its name.
    if (i == h.elev || chance(0.1))
      return one_of<std::string>({"100ft", "100 ft", "12.5 m", "250m", " 250 m ", "5FT", "", "abc ft", "m&m", "3.5ft",
                                  "-7ft", "0.5ft", "12", "4.9213ft", "a&b ft", "<m>"});
    if (i == h.lat || i == h.lon || chance(0.2)) return coordinate();
    return text(8);
  }

  // A value as it may stand in a CSV file: quoted when it needs it (and now
  // and then when it does not), inner quotes doubled or not.
  std::string encode(const std::string& v) {
    // A comma or quote calls for quoting. The chance on the next line is drawn only for values
    // that do not need it.
    bool needs = v.find_first_of(",\"") != std::string::npos;
    if (!needs && !chance(0.15)) return v;
    std::string q = "\"";
    for (char c : v) {
      q += c;
      // A quote left single shifts the pairing in the rest of the line. For a"b, the doubled form
      // "a""b" reads back as ab, while "a"b" reads as ab" with its last quote unpaired. The value
      // need not survive, since predict reads the written line and not what was encoded.
      if (c == '"' && chance(0.8)) q += '"';
    }
    return q + "\"";
  }

  // The configured field names turn up now and then, so that HDOP_FIELD and POI_FIELD have a
  // column to find. A drawn name may itself hold a comma: "a,b" becomes two header fields, as the
  // model splits header names at every comma.
  std::string header_name(const std::string& hdop_field, const std::string& poi_field) {
    static const std::vector<std::string> names = {"LAT",
                                                   "lat",
                                                   "Latitude",
                                                   "LAT_DEC",
                                                   "LON",
                                                   "Long",
                                                   "longitude",
                                                   "LONG_DEC",
                                                   "ELEVATION",
                                                   "height",
                                                   "HEIGHT_FT",
                                                   "NAME",
                                                   "name",
                                                   "N/S",
                                                   "E/W",
                                                   "HDOP",
                                                   "gps_hdop",
                                                   "RCR",
                                                   "rcr2",
                                                   "time",
                                                   "speed",
                                                   "a&b",
                                                   "x<y>",
                                                   "say \"hi\"",
                                                   " LAT",
                                                   "ì",
                                                   "Ь",
                                                   "¬",
                                                   "",
                                                   "ICON",
                                                   "ELEVATION (M)",
                                                   "]]>",
                                                   "Type",
                                                   "LATITUDE N/S",
                                                   "lon E/W",
                                                   "\"lat\"",
                                                   " Long ",
                                                   "ALT(FT)",
                                                   "Altitude (m)",
                                                   "ele",
                                                   "\"a,b\""};
    if (chance(0.05)) return hdop_field;
    if (chance(0.05)) return poi_field;
    return one_of(names);
  }

  // Public because make_case also shuffles the header names with it, which keeps the whole case
  // tied to the seed.
  std::mt19937 rng_;
};

// One input together with what the model needs to judge it. The fields after sel repeat the
// settings in the model's own terms, so predict does not lean on the engine's reading of the
// settings text.
struct Case {
  std::string csv;
  std::string settings;
  std::vector<std::string> lines;  // as the reader gives them; [0] is the header
  Selections sel;
  // These values stand when make_case writes no key, so they have to agree with the defaults the
  // engine uses for an absent key.
  std::string hdop_field = "HDOP", poi_field = "RCR", poi_type = "B";
  double hdop_max = 10;
  int poi_interval = 1;
};

Case make_case(Generator& g) {
  Case c;
  // Settings: each key now and then, in either line end.
  const std::string eol = g.chance(0.5) ? "\r\n" : "\n";
  if (g.chance(0.5)) {
    // The model compares upper-cased header names with this text as it stands, so "hdop" is found
    // nowhere in the line, has_hdop stays false and no record is rejected, even with an HDOP
    // column present.
    c.hdop_field = g.one_of<std::string>({"HDOP", "PREC", "hdop"});
    c.settings += "HDOP_FIELD=" + c.hdop_field + eol;
  }
  if (g.chance(0.5)) {
    c.poi_field = g.one_of<std::string>({"RCR", "TYPE"});
    c.settings += "POI_FIELD=" + c.poi_field + eol;
  }
  if (g.chance(0.5)) {
    c.poi_type = g.one_of<std::string>({"B", "T", "TB", "b"});
    c.settings += "POI_TYPE=" + c.poi_type + eol;
  }
  if (g.chance(0.5)) {
    std::string v = g.one_of<std::string>({"10", "7.5", "6.5", " 3", "0", "-1", "8"});
    // The limit is a whole number with halves going to even: 7.5 gives 8 and 6.5 gives 6. Each
    // text in the list is a number to the model, so the result can be dereferenced.
    c.hdop_max = std::nearbyint(*model::number(v));
    c.settings += "HDOP_MAX=" + v + eol;
  }
  if (g.chance(0.5)) {
    std::string v = g.one_of<std::string>({"1", "2", "3", "0", "-2"});
    // Kept as written, with zero and negatives; predict turns 0 into 1 and -2 into 2.
    c.poi_interval = std::atoi(v.c_str());
    c.settings += "POI_INTERVAL=" + v + eol;
  }

  // Header: mostly with recognisable coordinates, always at least one field.
  std::vector<std::string> names;
  if (g.chance(0.85)) {
    names.push_back(g.one_of<std::string>({"LAT", "lat", "Latitude", "LAT_DEC"}));
    names.push_back(g.one_of<std::string>({"LON", "Long", "longitude", "LONG_DEC"}));
  }
  for (int n = g.pick(6) + (names.empty() ? 1 : 0); n > 0; --n)
    names.push_back(g.header_name(c.hdop_field, c.poi_field));
  // The order matters because the last matching name wins: a second latitude name drawn above may
  // take the role from the first.
  std::shuffle(names.begin(), names.end(), g.rng_);
  std::string header;
  for (std::size_t j = 0; j < names.size(); ++j) header += (j ? "," : "") + names[j];
  // Trailing commas add no fields, since the model strips them before it splits the names.
  if (g.chance(0.2)) header += ",,";
  c.lines.push_back(header);

  const model::Header h = model::header(header, c.hdop_field, c.poi_field);
  // Taken from the parsed header and not from the names list: a name with a comma adds a field,
  // and empty names at the end vanish with their commas.
  const std::size_t n = h.names.size();
  for (int k = g.pick(26); k > 0; --k) {
    if (g.chance(0.08)) {
      c.lines.emplace_back();
    } else if (g.chance(0.06)) {
      c.lines.push_back(g.text(12));  // most likely a wrong number of fields
    } else {
      std::string line;
      // At least one value is written even when the header has no fields. With a single column the
      // value may be empty, and the line then counts as an empty one.
      for (std::size_t j = 0; j < std::max<std::size_t>(n, 1); ++j)
        line += (j ? "," : "") + g.encode(g.value_for(h, j));
      // A surplus comma is harmless in a record that is otherwise complete: with three columns,
      // "1,2,3," still has three fields.
      if (g.chance(0.1)) line += ",";
      c.lines.push_back(line);
    }
  }

  // Line ends: CR LF, LF or a lone CR; a lone CR before an empty LF line
  // would make one CR LF, so that pair is avoided.
  std::string prev;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    std::string end = g.one_of<std::string>({"\r\n", "\n", "\r"});
    if (prev == "\r" && c.lines[i].empty() && end == "\n") end = "\r";
    // Only a line with text may go without its end: an empty last line without one would add no
    // byte and not be in the file at all.
    if (i + 1 == c.lines.size() && !c.lines[i].empty() && g.chance(0.3)) end.clear();
    c.csv += c.lines[i] + end;
    prev = end;
  }

  Selections& s = c.sel;
  // No output path is set, and check looks for the document at /logs/track.kml, beside the input
  // and with the name in lower case.
  s.Text1 = "/logs/Track.CSV";
  const auto count = static_cast<int>(n);
  // Yields column 0 when there are no columns at all; check stops at the refused run before such a
  // case reaches predict.
  auto any_column = [&] { return static_cast<position_t>(g.pick(std::max(count, 1))); };
  s.LAT_COL = h.lat >= 0 ? h.lat : any_column();
  s.LON_COL = h.lon >= 0 ? h.lon : any_column();
  // Mostly the column the header names, if there is one; otherwise any column or none, at even
  // odds.
  s.ELEV_COL = g.chance(0.7) ? h.elev : g.chance(0.5) ? any_column() : no_position;
  s.NAME_COL = g.chance(0.7) ? h.name : g.chance(0.5) ? any_column() : no_position;
  // The list may be shorter than the columns, even empty; columns past its end count as not
  // selected.
  s.FIELDS.resize(static_cast<std::size_t>(g.pick(count + 1)));
  for (std::size_t j = 0; j < s.FIELDS.size(); ++j) s.FIELDS[j] = g.chance(0.6);
  s.type = g.one_of<OutputType>({OutputType::points, OutputType::line, OutputType::both});
  s.opt_tess = g.chance(0.5);
  return c;
}

// Works from the lines and the selections, never from the joined CSV text. It first splits the
// lines into records and faulty lines, then derives the points and the path separately from the
// same records, and last merges the problems into file order. LAT_COL and LON_COL must be columns
// of the header, as they index the records unchecked.
Expected predict(const Case& c) {
  Expected e;
  const model::Header h = model::header(c.lines[0], c.hdop_field, c.poi_field);
  const auto n = static_cast<std::int64_t>(h.names.size());
  const Selections& s = c.sel;
  std::vector<std::vector<std::string>> records;
  std::vector<std::int64_t> record_lines;
  // What the first 20 non-empty data lines say of the coordinate columns.
  std::vector<std::string> lat_sample, lon_sample;
  int sampled = 0;
  for (std::size_t i = 1; i < c.lines.size(); ++i) {
    if (c.lines[i].empty()) continue;
    auto f = model::record_fields(c.lines[i], n);
    const bool fits = static_cast<std::int64_t>(f.size()) == n;
    // The count goes up before the fit is tested, so a line with a wrong number of fields uses up
    // one of the 20 places without adding a sample.
    if (sampled++ < 20 && fits) {
      lat_sample.push_back(f[static_cast<std::size_t>(s.LAT_COL)]);
      lon_sample.push_back(f[static_cast<std::size_t>(s.LON_COL)]);
    }
    if (!fits) {
      e.problem_lines.push_back({static_cast<std::int64_t>(i) + 1, ""});
    } else {
      // The fields are moved away here, so the samples above have to be copied first.
      records.push_back(std::move(f));
      record_lines.push_back(static_cast<std::int64_t>(i) + 1);
    }
  }
  // Decided once for each column before any coordinate is read, because coords passes the answer
  // on for every record.
  const bool nmea_lat = model::nmea_column(lat_sample, 4), nmea_lon = model::nmea_column(lon_sample, 5);
  auto hdop_rejects = [&](const std::vector<std::string>& f) {
    if (!h.has_hdop || h.hdop < 0) return false;
    auto v = model::number(f[static_cast<std::size_t>(h.hdop)]);
    // Only a number strictly above the limit rejects. With a limit of 10, "10" stays and "10.5"
    // goes, while "1e3" stays because the model does not take it as a number.
    return v && *v > c.hdop_max;
  };
  // A record's coordinates as written, or why it has none.
  std::map<std::size_t, std::string> no_position;
  // In both mode this runs for the point and again for the path. The reason is stored under the
  // record's index, so the second call overwrites the same entry instead of adding a problem.
  auto coords = [&](const std::vector<std::string>& f, std::size_t r) -> std::optional<std::string> {
    // Gives the direction letter's field, or null when the header mentions no direction or has no
    // such column.
    auto column = [&](std::int64_t p) { return h.has_dir && p >= 0 ? &f[static_cast<std::size_t>(p)] : nullptr; };
    const std::string& lat_value = f[static_cast<std::size_t>(s.LAT_COL)];
    const std::string& lon_value = f[static_cast<std::size_t>(s.LON_COL)];
    if (s.LAT_COL == s.LON_COL) {
      // One field taken for both holds the whole position.
      if (const auto both = model::position(lat_value)) return both->second + "," + both->first;
      no_position[r] = "the position \"" + model::shown(lat_value) + "\" cannot be read";
      return std::nullopt;
    }
    const model::Written lat = model::written_coordinate(lat_value, column(h.lat_dir), 'N', 'S', nmea_lat);
    const model::Written lon = model::written_coordinate(lon_value, column(h.lon_dir), 'E', 'W', nmea_lon);
    if (lat.fault != 0 || lon.fault != 0) {
      // When both coordinates are faulty only the latitude is reported, so a record has one
      // message.
      const bool on_lat = lat.fault != 0;
      const int fault = on_lat ? lat.fault : lon.fault;
      no_position[r] =
          std::string(on_lat ? "the latitude \"" : "the longitude \"") + model::shown(on_lat ? lat_value : lon_value) +
          (fault == 2 ? (on_lat ? "\" is beyond 90 degrees" : "\" is beyond 180 degrees") : "\" cannot be read");
      return std::nullopt;
    }
    // KML puts the longitude first.
    return lon.text + "," + lat.text;
  };
  const bool elev = s.ELEV_COL >= 0;
  const bool feet = elev && model::feet_name(h.names[static_cast<std::size_t>(s.ELEV_COL)]);
  auto alt = [&](const std::vector<std::string>& f) {
    return model::written_altitude(f[static_cast<std::size_t>(s.ELEV_COL)], feet);
  };
  std::set<std::size_t> no_elevation;

  if (s.type != OutputType::line) {
    const bool both = s.type == OutputType::both;
    // The interval thins out points only beside a path; with points alone every record is
    // considered.
    const int interval = both ? std::max(1, std::abs(c.poi_interval)) : 1;
    std::int64_t number = 0;  // unnamed points' numbers, kept by those left out for their position
    for (std::size_t r = 0; r < records.size(); ++r) {
      const auto& f = records[r];
      // The interval counts well-formed records before the HDOP test. With 2, records 0, 2 and 4
      // are looked at, and a rejected one is not replaced by its neighbour.
      if (r % static_cast<std::size_t>(interval) != 0 || hdop_rejects(f)) continue;
      // The type is looked for anywhere in the field and in its exact case: "B" is found in "TB"
      // and "&B" but not in "b".
      if (both && h.has_rcr && h.rcr >= 0 && f[static_cast<std::size_t>(h.rcr)].find(c.poi_type) == std::string::npos)
        continue;
      const auto where = coords(f, r);
      // The number is taken before the position is tested. If the second of three points has no
      // position, the others are called Point 0 and Point 2.
      const std::int64_t this_number = number++;
      if (!where) continue;
      reliability::PlacemarkText p;
      // An empty field in a chosen name column gives an empty name, not a numbered one.
      p.name = s.NAME_COL >= 0 ? f[static_cast<std::size_t>(s.NAME_COL)] : "Point " + std::to_string(this_number);
      for (std::size_t j = 0; j < f.size(); ++j) {
        if (j >= s.FIELDS.size() || !s.FIELDS[j]) continue;
        p.description += h.names[j] + " = " + model::trim(f[j]);
        // The mark depends on the column's place, not on whether another selected field follows.
        // With three columns and only the first selected, the description still ends in a mark.
        if (j + 1 != f.size()) p.description += br_mark;
      }
      // Without an altitude the tuple has two numbers and the point is not absolute. Only a
      // missing value in a chosen elevation column counts as a missing elevation.
      const auto a = elev ? alt(f) : std::nullopt;
      if (elev && !a) no_elevation.insert(r);
      p.coordinates = *where + (a ? "," + *a : "");
      p.absolute = a.has_value();
      e.points.push_back(std::move(p));
    }
  }
  if (s.type != OutputType::points) {
    e.path = true;
    // A vertex without an elevation takes the last one before it, those
    // before the first the first; a path with none lies on the ground.
    std::vector<std::string> where;
    std::vector<std::optional<std::string>> alts;
    for (std::size_t r = 0; r < records.size(); ++r) {
      // The path takes every record that passes the HDOP test; the interval and the POI type apply
      // to points only.
      if (hdop_rejects(records[r])) continue;
      const auto w = coords(records[r], r);
      if (!w) continue;
      where.push_back(*w);
      // With no elevation column each vertex gets the altitude "0", yet the path is not absolute,
      // since that flag also asks for the column.
      alts.push_back(elev ? alt(records[r]) : std::optional<std::string>("0"));
      if (!alts.back()) no_elevation.insert(r);
    }
    // Starts as the first altitude found, which serves the vertices before it, and is then
    // replaced by each later one: none, 5, none, 7 becomes 5, 5, 5, 7.
    std::optional<std::string> carried;
    for (const auto& a : alts)
      if (a) {
        carried = a;
        break;
      }
    // A path with no vertex at all stays as an elevation column has it.
    e.path_absolute = elev && (carried.has_value() || where.empty());
    for (std::size_t k = 0; k < where.size(); ++k) {
      if (alts[k]) carried = alts[k];
      e.tuples.push_back(where[k] + (carried ? "," + *carried : ""));
    }
  }
  for (const auto& [r, why] : no_position) e.problem_lines.push_back({record_lines[r], why});
  // The position problems were appended after the field count problems, so sorting by line number
  // brings back the file order the report is compared in.
  std::sort(e.problem_lines.begin(), e.problem_lines.end());
  e.no_position_count = static_cast<std::int64_t>(no_position.size());
  e.no_elevation_count = static_cast<std::int64_t>(no_elevation.size());
  return e;
}

std::string describe(const Case& c, std::uint32_t seed) {
  std::string s = "seed " + std::to_string(seed) + "\nsettings:\n" + c.settings + "\ncsv:\n";
  // Only CR is spelled out; LF stays a real line break, so the log reads as lines while the kind
  // of line end can still be seen.
  for (char ch : c.csv) s += ch == '\r' ? std::string("\\r") : std::string(1, ch);
  s += "\ntype " + std::to_string(static_cast<int>(c.sel.type)) + " lat " + std::to_string(c.sel.LAT_COL) + " lon " +
       std::to_string(c.sel.LON_COL) + " elev " + std::to_string(c.sel.ELEV_COL) + " name " +
       std::to_string(c.sel.NAME_COL);
  return s;
}

// Checks one case; false (after reporting) when the engine and the model differ.
bool check(std::uint32_t seed) {
  Generator g(seed);
  const Case c = make_case(g);
  SCOPED_TRACE(describe(c, seed));
  MemoryFileSystem fs;
  // The generator goes on after make_case, so block and chunk sizes also follow from the seed.
  // Blocks are 16 to 79 bytes.
  fs.block_size = 16 + static_cast<std::size_t>(g.pick(64));  // lines cross blocks
  fs.files[c.sel.Text1] = c.csv;
  fs.files["/setup.ini"] = c.settings;
  const Settings settings = read_settings(fs, "/setup.ini");
  const HeaderLoad header = load_header(fs, c.sel.Text1, settings);
  EXPECT_FALSE(header.problem.has_value());
  Selections sel = c.sel;
  // The path's style comes from the settings, as on a freshly chosen file.
  sel.line_color = settings.line_color;
  sel.line_width = settings.line_width;
  // Every other log is shared out among worker threads, in chunks
  // small enough that their edges fall inside it.
  RunTuning tuning;
  if (seed % 2) {
    // Odd seeds use 2 to 4 threads: seed 3 gives 2, seed 1 gives 3 and seed 5 gives 4. Even seeds
    // keep the default tuning.
    tuning.threads = 2 + seed % 3;
    tuning.chunk_bytes = 1 + static_cast<std::size_t>(g.pick(48));
    tuning.parallel_from = 0;
  }
  const RunReport report = run_conversion(fs, header.info, settings, sel, {}, tuning);
  // This has to return before predict: a line such as "," comes out with no fields, would fit a
  // header of none, and its coordinate would then be read from an empty record.
  if (header.info.header_item_count == 0) {
    // A header of nothing but commas has no field to select.
    EXPECT_EQ(report.outcome, RunReport::Outcome::refused);
    return report.outcome == RunReport::Outcome::refused;
  }
  EXPECT_TRUE(report.finished()) << report.message;
  if (!report.finished()) return false;

  const Expected e = predict(c);
  const std::string& kml = fs.files.at("/logs/track.kml");
  std::string why;
  reliability::XmlDoc doc = reliability::parse_xml(kml, why);
  EXPECT_TRUE(doc) << why;
  if (!doc) return false;
  const auto got = reliability::placemarks(doc.get());

  // The path, when there is one, is a single placemark after all the points, which is why it is
  // read from the back below.
  const std::size_t want_placemarks = e.points.size() + (e.path ? 1 : 0);
  EXPECT_EQ(got.size(), want_placemarks);
  // The loop indexes both lists together, so a different length has to stop here.
  if (got.size() != want_placemarks) return false;
  // The expectations report a difference but do not stop the function, so each comparison is
  // repeated in this flag, which tells the caller whether to go on.
  bool same = true;
  for (std::size_t i = 0; i < e.points.size(); ++i) {
    SCOPED_TRACE("placemark " + std::to_string(i));
    EXPECT_FALSE(got[i].path);
    EXPECT_EQ(got[i].name, e.points[i].name);
    EXPECT_EQ(got[i].description, e.points[i].description);
    EXPECT_EQ(got[i].coordinates, e.points[i].coordinates);
    EXPECT_EQ(got[i].absolute, e.points[i].absolute);
    same = same && got[i].name == e.points[i].name && got[i].description == e.points[i].description &&
           got[i].coordinates == e.points[i].coordinates && got[i].absolute == e.points[i].absolute;
  }
  if (e.path) {
    const auto& path = got.back();
    EXPECT_TRUE(path.path);
    EXPECT_EQ(path.name, "Google Earth - New Path");
    EXPECT_EQ(path.absolute, e.path_absolute);
    const auto tuples = reliability::path_tuples(path.coordinates);
    EXPECT_EQ(tuples, e.tuples);
    same = same && path.path && path.absolute == e.path_absolute && tuples == e.tuples;
  }
  EXPECT_EQ(report.csv_line_count_p, static_cast<count_t>(e.points.size()));
  EXPECT_EQ(report.csv_line_count_l, static_cast<count_t>(e.tuples.size()));

  // Each faulty line once, by its number in the file.
  EXPECT_EQ(report.problem_count, static_cast<count_t>(e.problem_lines.size()));
  std::vector<std::string> want_problems;
  // The report lists no more than max_problem_lines of these, while problem_count above covers
  // them all.
  for (std::size_t i = 0; i < e.problem_lines.size() && i < max_problem_lines; ++i) {
    const auto& [line, why] = e.problem_lines[i];
    want_problems.push_back(why.empty() ? "Item count problem on line #" + std::to_string(line)
                                        : "No position on line #" + std::to_string(line) + ": " + why +
                                              "; the record was left out");
  }
  // Only as many reported entries as are wanted get compared, so anything listed after them is
  // ignored; a list that is too short still differs.
  std::vector<std::string> got_problems(
      report.problems.begin(),
      report.problems.begin() + static_cast<std::ptrdiff_t>(std::min(report.problems.size(), want_problems.size())));
  EXPECT_EQ(got_problems, want_problems);
  same = same && report.problem_count == static_cast<count_t>(e.problem_lines.size()) && got_problems == want_problems;

  // Records left out for their position, and those written without an
  // elevation: each counted once.
  EXPECT_EQ(report.no_position_count, e.no_position_count);
  EXPECT_EQ(report.no_elevation_count, e.no_elevation_count);
  same = same && report.no_position_count == e.no_position_count && report.no_elevation_count == e.no_elevation_count;
  return same && report.csv_line_count_p == static_cast<count_t>(e.points.size()) &&
         report.csv_line_count_l == static_cast<count_t>(e.tuples.size());
}

// The seeds are fixed, so a failure can be repeated by its number with the same standard library;
// the library's distributions may draw differently elsewhere.
TEST(RoundTrip, RandomLogsSayWhatTheirRecordsSay) {
  // The first failing seed is reported in full; the rest would only repeat it.
  for (std::uint32_t seed = 1; seed <= 3000; ++seed)
    if (!check(seed)) break;
}

}  // namespace
}  // namespace gridpin
