// Arbitrary bytes as setup.ini, read the way the programs read it (through
// the text-file reader) and also handed straight to the line rules. Checked
// against a plain reading of the key=value rules.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gridpin/memory_file_system.h"
#include "gridpin/settings.h"
#include "gridpin/state.h"
#include "gridpin/text_reader.h"
#include "model.h"

namespace {

using namespace gridpin;

// Aborting makes the fuzzer record the input as a failure. It never returns, so code after a
// failed check may rely on what was checked.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "settings fault: %s\n", what);
  std::abort();
}

// Strips spaces and tabs only, so a carriage return stays. The test for npos handles an empty or
// blank text, for which substr would throw.
std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The settings as a person reading the rules would set them, and the lines
// that should be warned of, once per mistake.
Settings expected(std::string_view text, std::vector<long>& warned) {
  Settings s;
  std::size_t start = 0;
  long number = 0;
  // A line feed at the very end starts no further line: "a\nb\n" has two lines, and an empty text
  // none.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string line(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    // Blank lines and remarks are counted too, so that a warning's number is the line's place in
    // the file, from 1.
    ++number;
    // Must come before trim, which would leave the carriage return and so keep the blanks before
    // it. Only one is taken off.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      warned.push_back(number);
      continue;
    }
    // Keys match in any letter case and with blanks around them: " kmz = 1" gives "KMZ".
    const std::string key = model::upper(trim(line.substr(0, eq)));
    std::string value = line.substr(eq + 1);
    static const std::vector<std::string> keys{
        "HDOP_FIELD",   "HDOP_MAX",    "POI_FIELD",  "POI_TYPE",      "LINE_WIDTH", "LINE_COLOR",
        "POI_INTERVAL", "ICON_FOLDER", "ICON_URL",   "CSV_SEPARATOR", "KML_FORM",   "KMZ",
        "TIME_FIELDS",  "TIME_ZONE",   "DATE_ORDER", "SPLIT_GAP",     "SPLIT_DAY",  "SPLIT_DISTANCE",
        "COLOUR_BY",    "FACTS",       "SIMPLIFY",   "MAX_LINE_MIB",  "MAX_FIELDS"};
    // An unknown key costs one warning and ends the line here, so a second "=" on it is not warned
    // of as well.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      warned.push_back(number);
      continue;
    }
    // The value ends at a second "=", and only something other than blanks after it is a mistake.
    // "KMZ=1=x" still sets 1 with one warning; "KMZ=2=x" is listed twice, once for the tail and
    // once for the refused 2.
    if (std::size_t second = value.find('='); second != std::string::npos) {
      if (!trim(value.substr(second + 1)).empty()) warned.push_back(number);
      value = value.substr(0, second);
    }
    value = trim(value);
    const std::string upper_value = model::upper(value);
    // A value that is not empty and is not taken is warned of.
    auto refused = [&](bool taken) {
      // An empty value leaves the setting as it was, without a warning.
      if (!value.empty() && !taken) warned.push_back(number);
    };
    // Rounds first and checks the range afterwards, so in the default rounding mode 32767.4 fits a
    // limit of 32767 and 32767.5, which becomes 32768, does not. Halves go to the even neighbour:
    // 2.5 gives 2.
    auto whole = [&](auto& var, double low, double high) {
      auto v = model::number(value);
      const double r = v ? std::nearbyint(*v) : 0;
      // Testing v matters: r is 0 when no number was read, and 0 lies within several of the
      // ranges.
      const bool fits = v && r >= low && r <= high;
      // Cast only once the range is known, because converting a double that does not fit an
      // integer type is undefined.
      if (fits) var = static_cast<std::remove_reference_t<decltype(var)>>(r);
      refused(fits);
    };
    auto text_value = [&](std::string& var) {
      if (!value.empty()) var = value;
    };
    // The names in `choices` must be upper case, as they are compared with upper_value.
    auto one_of = [&](auto& var, const auto& choices) {
      bool taken = false;
      for (const auto& [name, choice] : choices)
        if (upper_value == name) var = choice, taken = true;
      refused(taken);
    };
    if (key == "HDOP_FIELD") text_value(s.hdop_field);
    if (key == "HDOP_MAX") whole(s.hdop_max, -32768, 32767);
    if (key == "POI_FIELD") text_value(s.poi_field);
    if (key == "POI_TYPE") text_value(s.poi_type);
    if (key == "LINE_WIDTH") whole(s.line_width, -32768, 32767);
    if (key == "LINE_COLOR") {
      const bool colour = value.size() == 8 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
      // Kept as written here; the letters become upper case after the loop.
      if (colour) s.line_color = value;
      refused(colour);
    }
    if (key == "POI_INTERVAL") whole(s.poi_interval, -32768, 32767);
    // Unlike the other text settings, this one takes an empty value, which clears the folder.
    if (key == "ICON_FOLDER") s.ico_folder = value;
    // The test for an empty value also guards back(). The stored address ends in a slash whether
    // or not the line gave one.
    if (key == "ICON_URL" && !value.empty()) s.ico_url = value.back() == '/' ? value : value + "/";
    // A tab has to be written as a word, since trim removes the character itself. AUTO is held as
    // a zero character.
    if (key == "CSV_SEPARATOR")
      one_of(s.csv_separator, std::vector<std::pair<std::string, char>>{
                                  {",", ','}, {";", ';'}, {"|", '|'}, {"TAB", '\t'}, {"AUTO", '\0'}});
    if (key == "KML_FORM")
      one_of(s.kml_form,
             std::vector<std::pair<std::string, KmlForm>>{{"2.0", KmlForm::kml20}, {"2.2", KmlForm::kml22}});
    if (key == "KMZ") one_of(s.kmz, std::vector<std::pair<std::string, bool>>{{"0", false}, {"1", true}});
    if (key == "TIME_FIELDS") text_value(s.time_fields);
    if (key == "TIME_ZONE") {
      // Z, or a sign, two digits of hours and, with or without a colon, two
      // of minutes; at most 14 hours.
      static const std::regex zone("([+-])([0-9]{2})(:?([0-9]{2}))?");
      std::smatch m;
      bool taken = false;
      if (value == "Z") {
        s.time_zone = 0, taken = true;
      } else if (std::regex_match(value, m, zone)) {
        // Two digits at most reach stoi, so it cannot overflow. Without minutes group 4 is
        // unmatched and counts as 0.
        const int h = std::stoi(m[2]), mi = m[4].matched ? std::stoi(m[4]) : 0;
        // The offset is kept in minutes: "+02:30" gives 150 and "-0330" gives -210. The test on mi
        // is needed beside the limit, as "+13:60" also comes to 840 minutes.
        if (h * 60 + mi <= 14 * 60 && mi < 60) s.time_zone = (m[1] == "-" ? -1 : 1) * (h * 60 + mi), taken = true;
      }
      refused(taken);
    }
    if (key == "DATE_ORDER")
      one_of(s.date_order,
             std::vector<std::pair<std::string, DateOrder>>{
                 {"YMD", DateOrder::year_first}, {"DMY", DateOrder::day_first}, {"MDY", DateOrder::month_first}});
    // A length of time is numbers each with its unit ("1h30m"), a distance
    // one number with perhaps a unit; "0" turns the rule off, and anything
    // else must come to more than nothing.
    auto length = [&](double& var, const std::regex& form, const std::vector<std::pair<std::string, double>>& units) {
      if (value.empty()) return;
      // Zero needs its own case: the test for a total above 0 would refuse it, and a duration
      // would also want a unit. Only the bare "0" counts, so "0km" is refused.
      if (value == "0") {
        var = 0;
        return;
      }
      // The form must match the whole value first; the search for parts below would otherwise skip
      // over stray characters between them.
      bool taken = std::regex_match(value, form);
      double total = 0;
      static const std::regex part("([0-9.]+)[ \t]*([A-Za-z]*)");
      for (auto it = std::sregex_iterator(value.begin(), value.end(), part); taken && it != std::sregex_iterator();
           ++it) {
        const auto v = model::number((*it)[1].str());
        const std::string unit = model::upper((*it)[2].str());
        const auto u = std::find_if(units.begin(), units.end(), [&](const auto& x) { return x.first == unit; });
        // A bare number looks up the empty unit, which the distances have and the times lack:
        // "500" is 500 metres but no duration.
        taken = v && u != units.end();
        if (taken) total += *v * u->second;
      }
      // Refuses a sum that overflowed to infinity as well as one of 0. The setting changes only
      // after every part was taken, so "1h5x" leaves it alone.
      taken = taken && std::isfinite(total) && total > 0;
      if (taken) var = total;
      refused(taken);
    };
    // The group repeats for a duration but not for a distance, so "1h30m" is taken and "1km500m"
    // is not.
    static const std::regex duration("([ \t]*[0-9.]+[ \t]*[A-Za-z]+)+[ \t]*");
    static const std::regex distance("[ \t]*[0-9.]+[ \t]*[A-Za-z]*[ \t]*");
    // Seconds for each unit, in upper case like the unit looked up. "1h30m" comes to 3600 + 30 *
    // 60 = 5400. M is a minute here and a metre in the table below.
    const std::vector<std::pair<std::string, double>> times{{"S", 1},    {"SEC", 1},  {"M", 60},
                                                            {"MIN", 60}, {"H", 3600}, {"D", 86400}};
    const std::vector<std::pair<std::string, double>> lengths{{"", 1},          {"M", 1},       {"KM", 1000},
                                                              {"MI", 1609.344}, {"FT", 0.3048}, {"NMI", 1852}};
    if (key == "SPLIT_GAP") length(s.track.split_gap, duration, times);
    if (key == "SPLIT_DAY")
      one_of(s.track.split_day, std::vector<std::pair<std::string, bool>>{{"0", false}, {"1", true}});
    if (key == "SPLIT_DISTANCE") length(s.track.split_distance, distance, lengths);
    if (key == "COLOUR_BY")
      one_of(s.track.colour_by, std::vector<std::pair<std::string, ColourBy>>{{"NONE", ColourBy::none},
                                                                              {"SPEED", ColourBy::speed},
                                                                              {"ELEVATION", ColourBy::elevation},
                                                                              {"TRIP", ColourBy::trip}});
    if (key == "FACTS") one_of(s.track.facts, std::vector<std::pair<std::string, bool>>{{"0", false}, {"1", true}});
    if (key == "SIMPLIFY") length(s.track.simplify, distance, lengths);
    if (key == "MAX_LINE_MIB") whole(s.max_line_mib, 1, 32767);
    if (key == "MAX_FIELDS") whole(s.max_fields, 1, 2147483647.0);
  }
  // Done after the loop so that a default colour is put in upper case too.
  s.line_color = model::upper(s.line_color);
  return s;
}

// Stops at the first difference and names its key. The doubles are compared exactly, so the model
// has to arrive at the very same value.
void compare(const Settings& got, const Settings& want) {
  if (got.hdop_field != want.hdop_field) fault("HDOP_FIELD");
  if (got.hdop_max != want.hdop_max) fault("HDOP_MAX");
  if (got.poi_field != want.poi_field) fault("POI_FIELD");
  if (got.poi_type != want.poi_type) fault("POI_TYPE");
  if (got.line_width != want.line_width) fault("LINE_WIDTH");
  if (got.line_color != want.line_color) fault("LINE_COLOR");
  if (got.poi_interval != want.poi_interval) fault("POI_INTERVAL");
  if (got.ico_folder != want.ico_folder) fault("ICON_FOLDER");
  if (got.ico_url != want.ico_url) fault("ICON_URL");
  if (got.csv_separator != want.csv_separator) fault("CSV_SEPARATOR");
  if (got.kml_form != want.kml_form) fault("KML_FORM");
  if (got.kmz != want.kmz) fault("KMZ");
  if (got.time_fields != want.time_fields) fault("TIME_FIELDS");
  if (got.time_zone != want.time_zone) fault("TIME_ZONE");
  if (got.date_order != want.date_order) fault("DATE_ORDER");
  if (got.track.split_gap != want.track.split_gap) fault("SPLIT_GAP");
  if (got.track.split_day != want.track.split_day) fault("SPLIT_DAY");
  if (got.track.split_distance != want.track.split_distance) fault("SPLIT_DISTANCE");
  if (got.track.colour_by != want.track.colour_by) fault("COLOUR_BY");
  if (got.track.facts != want.track.facts) fault("FACTS");
  if (got.track.simplify != want.track.simplify) fault("SIMPLIFY");
  if (got.max_line_mib != want.max_line_mib) fault("MAX_LINE_MIB");
  if (got.max_fields != want.max_fields) fault("MAX_FIELDS");
}

// The warnings name the lines the model finds wrong, in order, the first
// 24 of them, then how many more there were.
void compare_warnings(const Settings& got, const std::vector<long>& warned, const std::string& name) {
  const std::size_t listed = std::min<std::size_t>(warned.size(), 24);
  // The count is checked before any warning is indexed. With 30 mistakes there must be 25
  // warnings, the last one saying that 6 are not listed.
  if (got.warnings.size() != listed + (warned.size() > listed ? 1 : 0)) fault("number of warnings");
  for (std::size_t i = 0; i < listed; ++i)
    if (got.warnings[i].rfind(name + ":" + std::to_string(warned[i]) + ": ", 0) != 0) fault("warning's line");
  if (warned.size() > listed &&
      got.warnings.back() != name + ": " + std::to_string(warned.size() - listed) + " more mistakes are not listed")
    fault("count of the warnings not listed");
}

// UTF-16 with its byte-order mark, as a plain reading of the encoding:
// pairs joined, a lone half of a pair as U+FFFD.
std::string from_utf16(const std::string& bytes) {
  // Needs at least the two bytes of the mark, which the caller has checked; the first alone tells
  // the byte order.
  const bool little = bytes[0] == '\xFF';
  std::u32string chars;
  // Starts after the mark. An odd byte at the end makes no unit and is dropped.
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]);
    chars += static_cast<char32_t>(little ? b1 << 8 | b0 : b0 << 8 | b1);
  }
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // A pair uses up two units, hence the ++i below: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // U+1F600.
    char32_t c = chars[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    // One to four bytes of UTF-8 by the size of c: U+20AC becomes E2 82 AC.
    std::string u;
    if (c < 0x80)
      u = {static_cast<char>(c)};
    else if (c < 0x800)
      u = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else if (c < 0x10000)
      u = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))};
    else
      u = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
           static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out += u;
  }
  return out;
}

}  // namespace

// Checks each input twice, first as raw text and then as a file, each time against the model given
// the same text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::vector<long> warned;
  const Settings applied = apply_settings_text(bytes);
  // Also fills `warned`, so it has to run before the warnings are compared.
  compare(applied, expected(bytes, warned));
  compare_warnings(applied, warned, "setup.ini");

  // Through the reader, as the programs do: the text arrives cleaned, and
  // UTF-16 with its byte-order mark as UTF-8.
  MemoryFileSystem fs;
  fs.block_size = 16;
  fs.files["/setup.ini"] = bytes;
  const Settings read = read_settings(fs, "/setup.ini");
  // The size is tested first because the marks, and from_utf16 after them, need two bytes.
  const bool utf16 =
      size >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
  // UTF-16 is decoded by the model's own from_utf16, so the decoding inside read_settings is
  // checked as well and not merely repeated.
  TextReader reader = make_string_reader(utf16 ? from_utf16(bytes) : bytes, 16);
  // expected only appends, so the first pass's line numbers must go.
  warned.clear();
  compare(read, expected(reader.ReadAll(), warned));
  compare_warnings(read, warned, "/setup.ini");
  return 0;
}
