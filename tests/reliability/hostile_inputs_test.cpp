// Inputs that real loggers, editors and careless hands produce, each run in
// all three output types; every document written must parse as UTF-8 XML,
// and in the row's own type it must say what the row expects.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "convert.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "kml_doc.h"

namespace gridpin {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(GRIDPIN_RELIABILITY_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string many_fields() {
  // 100 000 fields; the coordinates sit far past what 16 bits can index.
  std::string header, record;
  for (int j = 0; j < 100000; ++j) {
    const char* sep = j ? "," : "";
    header += sep + (j == 70000 ? std::string("LAT") : j == 99999 ? std::string("LON") : "f" + std::to_string(j));
    record += sep + (j == 70000 ? std::string("52.5") : j == 99999 ? std::string("4.25") : std::to_string(j % 10));
  }
  return header + "\r\n" + record + "\r\n";
}

// A literal with its NUL bytes.
template <std::size_t N>
std::string bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

const std::string digits400(400, '7');
const std::string tiny400 = "0." + std::string(399, '0') + "1";
const std::string small_log = "lat,lon,name,hdop,rcr,elevation\r\n52.1,4.3,a,1,B,10\r\n52.2,4.4,b,2,T,20ft\r\n";

struct Hostile {
  std::string name;
  std::string csv;
  std::optional<std::string> settings;  // none: no setup.ini at all
  OutputType type = OutputType::points;  // the type the expectations are for
  RunReport::Outcome outcome = RunReport::Outcome::finished;
  std::vector<std::string> names;  // of the placemarks, in that type
  std::vector<std::string> coordinates;  // of the placemarks (points) or of the path's tuples
  std::string global_paddle;  // the "<Browse>" icon file, when set
};

std::vector<Hostile> rows() {
  using O = RunReport::Outcome;
  std::vector<Hostile> r = {
      {"empty file", "", {}, OutputType::points, O::refused, {}, {}, ""},
      {"header only", "LAT,LON\r\n", {}, OutputType::points, O::finished, {}, {}, ""},
      {"header of commas", ",,,\r\n1,2,3\r\n", {}, OutputType::points, O::refused, {}, {}, ""},
      {"NUL-padded logger fields",
       fixture("nul_padded.csv"),
       {},
       OutputType::points,
       O::finished,
       {"2419", "2420"},
       {"4.3,52.1,12", "4.4,52.2,13"},
       ""},
      {"CR-only line ends",
       "lat,lon,name\r52.1,4.3,a\r52.2,4.4,b\r",
       {},
       OutputType::line,
       O::finished,
       {"Google Earth - New Path"},
       {"4.3,52.1,0", "4.4,52.2,0"},
       ""},
      {"mixed line ends",
       "lat,lon,name\r\n52.1,4.3,a\n\n52.2,4.4,b\r52.3,4.5,c",
       {},
       OutputType::points,
       O::finished,
       {"a", "b", "c"},
       {"4.3,52.1", "4.4,52.2", "4.5,52.3"},
       ""},
      {"Ctrl-Z at the end",
       "lat,lon,name\r\n52.1,4.3,a\r\n\x1a",
       {},
       OutputType::points,
       O::finished,
       {"a"},
       {"4.3,52.1"},
       ""},
      {"UTF-8 byte-order mark",
       "\xEF\xBB\xBFLAT,LON,NAME\r\n52.1,4.3,a\r\n",
       {},
       OutputType::points,
       O::finished,
       {"a"},
       {"4.3,52.1"},
       ""},
      {"Windows-1252 and invalid UTF-8",
       fixture("windows1252.csv"),
       {},
       OutputType::points,
       O::finished,
       {"Caf\xC3\xA9 \xE2\x82\xAC", "\xC2\xAC", "\xC3\xAC\xD0\xAC ok", "\xC3\x83("},
       {"4.3,52.1", "4.4,52.2", "4.5,52.3", "4.6,52.4"},
       ""},
      {"XML markup characters in names, values and settings",
       fixture("xml_markup.csv"),
       "ICON_URL=http://x/?a&b<c>]]>\r\nICON_FOLDER=f&<>\"\r\nLINE_COLOR=ff&<>]]>\r\n",
       OutputType::points,
       O::finished,
       {"A&B <c> q ]]>", "]]>"},
       {"4.3,52.1", "4.4,52.2"},
       ""},
      // Neither is a number: the path has no elevation and lies on the
      // ground.
      {"elevation holding an ampersand",
       "lat,lon,elevation\r\n52.1,4.3,a&m\r\n52.2,4.4,&amp; m\r\n",
       {},
       OutputType::line,
       O::finished,
       {"Google Earth - New Path"},
       {"4.3,52.1", "4.4,52.2"},
       ""},
      {"a 10 MB line",
       "lat,lon,name\r\n52.1,4.3," + std::string(10 << 20, 'x') + "\r\n52.2,4.4,b\r\n",
       {},
       OutputType::points,
       O::finished,
       {std::string(10 << 20, 'x'), "b"},
       {"4.3,52.1", "4.4,52.2"},
       ""},
      {"100 000 fields in one line",
       many_fields(),
       {},
       OutputType::points,
       O::finished,
       {"Point 0"},
       {"4.25,52.5"},
       ""},
      // The quotes leave no position in the last two: they are left out.
      {"unpaired quotes",
       "lat,lon,name\r\n52.1,4.3,\"open\r\n\"52.2,4.4,x\r\n52.3,\"4.5,y\",z\r\n",
       {},
       OutputType::points,
       O::finished,
       {"\"open"},
       {"4.3,52.1"},
       ""},
      {"numbers with units, exponents, commas, nan, inf, 400 digits",
       fixture("numbers.csv") + "big," + digits400 + ",N,-0.5,E,12m\r\ntiny," + tiny400 + ",S,-0,W,-0.1ft\r\n",
       {},
       OutputType::points,
       O::finished,
       // Only the last has a position that can be read.
       {"tiny"},
       {"0,0,0"},
       ""},
      {"empty setup.ini",
       small_log,
       "",
       OutputType::both,
       O::finished,
       {"a", "Google Earth - New Path"},
       {"4.3,52.1,10"},
       ""},
      {"binary setup.ini",
       small_log,
       bytes("\0\xFF\xFE=\x01\r\nHDOP_MAX=\x00\x9D\r\nLINE_COLOR=\xC3(\x01\r"),
       OutputType::line,
       O::finished,
       {"Google Earth - New Path"},
       {"4.3,52.1,10", "4.4,52.2,6"},
       ""},
  };
  // A megabyte of settings, every number out of range, every text absurd.
  std::string big = "HDOP_MAX=99999999\r\nLINE_WIDTH=-40000\r\nPOI_INTERVAL=-32768\r\nHDOP_MAX=-32768.4\r\n";
  big += "LINE_COLOR=" + std::string(300000, 'z') + "<&>\r\nICON_FOLDER=" + std::string(300000, '&') + "\r\n";
  big += "POI_TYPE=" + std::string(300000, 'B') + "\r\n";
  while (big.size() < (1 << 20)) big += "# filler\r\nLINE_WIDTH=1e400\r\n";
  r.push_back({"1 MB setup.ini with absurd values",
               small_log,
               big,
               OutputType::both,
               O::finished,
               {"Google Earth - New Path"},
               {},
               ""});
  return r;
}

// The point-of-interest filter compares the setting with the field as the
// user wrote it ("&lt;" holds a "<"), and the picked icon's file name gets
// the reader's cleaning before it reaches the href.
std::vector<Hostile> kml_writer_rows() {
  using O = RunReport::Outcome;
  return {
      {"point-of-interest type holding <",
       "lat,lon,rcr,name\r\n52.1,4.3,<,a\r\n52.2,4.4,B,b\r\n",
       "POI_TYPE=<\r\n",
       OutputType::both,
       O::finished,
       {"a", "Google Earth - New Path"},
       {"4.3,52.1"},
       ""},
      {"icon file name that is not UTF-8",
       small_log,
       {},
       OutputType::points,
       O::finished,
       {"a", "b"},
       {"4.3,52.1,10", "4.4,52.2,6"},
       "\xFF\x01<&>.png"},
  };
}

void check(const Hostile& row) {
  SCOPED_TRACE(row.name);
  for (OutputType type : {OutputType::points, OutputType::line, OutputType::both}) {
    SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)));
    test::ConvertOptions options;
    options.type = type;
    options.adjust = [&](Selections& sel) {
      if (row.global_paddle.empty()) return;
      sel.global_paddle = row.global_paddle;
      sel.ICON_COL = 0;
      sel.ICON_COL_browse = true;
    };
    const test::Converted c = test::convert_in_memory(row.csv, row.settings, options);
    if (c.header.problem) {
      EXPECT_EQ(row.outcome, RunReport::Outcome::refused) << *c.header.problem;
      EXPECT_NE(c.header.problem->find(test::csv_path), std::string::npos);
      continue;
    }
    const RunReport& report = c.report;
    EXPECT_EQ(report.outcome, row.outcome) << report.message;
    auto out = c.fs.files.find(test::kml_path);
    if (!report.finished()) {
      EXPECT_FALSE(report.message.empty());
      EXPECT_EQ(out, c.fs.files.end());
      continue;
    }
    ASSERT_NE(out, c.fs.files.end());
    std::string why;
    reliability::XmlDoc doc = reliability::parse_xml(out->second, why);
    ASSERT_TRUE(doc) << why;
    if (type != row.type) continue;

    const auto marks = reliability::placemarks(doc.get());
    std::vector<std::string> names, coordinates;
    for (const auto& m : marks) {
      names.push_back(m.name);
      if (!m.path) coordinates.push_back(m.coordinates);
    }
    if (type == OutputType::line) coordinates = reliability::path_tuples(marks.back().coordinates);
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(coordinates, row.coordinates);
  }
}

TEST(HostileInputs, EveryOutputIsWellFormedAndSaysWhatTheInputSays) {
  for (const Hostile& row : rows()) check(row);
}

TEST(HostileInputs, SettingsAndPickedNamesMeetEscapedRecords) {
  for (const Hostile& row : kml_writer_rows()) check(row);
}

}  // namespace
}  // namespace gridpin
