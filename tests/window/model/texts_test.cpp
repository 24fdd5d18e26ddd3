// The window's own words and how it reads what the user types.

#include <gtest/gtest.h>

#include <algorithm>

#include "gridpin/any_case.h"
#include "gridpin/first_records.h"
#include "gridpin/paths.h"
#include "gridpin/typed_path.h"
#include "gridpin/version.h"
#include "gridpin/window_layout.h"
#include "gridpin/window_texts.h"

namespace gridpin {
namespace {

// Checks the exact wording of the window's texts, the order and growth of its layout, and the
// reading of typed names and paths, by calling free functions directly with no window or model
// built. The report tests fill a RunReport, HeaderInfo and Settings by hand and compare the whole
// text that comes back, line breaks included. Tables of cases run under SCOPED_TRACE, so a failure
// names its row. Nothing is shared between tests except this splitter, which cuts at CRLF only: a
// text ending in CRLF yields a last empty entry, and an empty text yields one empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 2;
  }
}

TEST(Texts, HelpText) {
  const std::vector<std::string> lines = lines_of(help_text());
  // An ASSERT, because the indexing below would run past the end of a shorter list. 23 entries
  // mean 22 CRLF breaks.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[0], "To convert a CSV file to a KML file;");
  EXPECT_TRUE(lines[1].empty() && lines[11].empty() && lines[13].empty());
  EXPECT_EQ(lines.back(), "9) See the setup.ini file for additional settings.");
  // The first line feed must be the second half of the first CRLF pair, so a bare line feed ahead
  // of it fails.
  EXPECT_EQ(help_text().find('\n'), help_text().find("\r\n") + 1);
}

// The search is case-sensitive, so "CSv" is caught while the correct "CSV" passes. Each fragment
// carries enough of its neighbouring words to pin one phrase of the help.
TEST(Texts, HelpTextSpelling) {
  const std::string& help = help_text();
  for (const char* wrong : {"Goole Earth", "CSv", "a Elevation", "a Icon", "the can be overridden", "Seperated"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(help.find(wrong), std::string::npos);
  }
  for (const char* right : {"3) Google Earth requires", "in the CSV file", "5) Select an Elevation field",
                            "7) Select an Icon field", "(they can be overridden)"}) {
    SCOPED_TRACE(right);
    EXPECT_NE(help.find(right), std::string::npos);
  }
  // The part before the bar is the description and the part after it the pattern, so the bar must
  // occur just once between them.
  EXPECT_EQ(csv_filter, "Comma Separated Value Files (CSV)|*.csv");
}

TEST(Texts, KeysAndAbout) {
  for (const char* key : {"Tab", "Alt+U Output", "Ctrl+O", "F1", "Ctrl+Q", "<Browse>", "Alt+Down"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(keys_text().find(key), std::string::npos);
  }
  // rfind with position 0 can match only at the very start, which makes this a "starts with"
  // check. The rest of the text is left free.
  EXPECT_EQ(about_text().rfind("gridpin " GRIDPIN_VERSION "\r\n", 0), 0u);
}

TEST(Texts, Thousands) {
  struct Case {
    count_t n;
    const char* shown;
  };
  // 999 and 1000 sit on either side of the first separator. The minus sign takes no part in the
  // grouping (-12345 gives "-12,345"), and the last value does not fit in 32 bits, so count_t has
  // to be wider.
  const Case cases[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {1509912, "1,509,912"},
                        {-12345, "-12,345"},
                        {1000000000000, "1,000,000,000,000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(with_thousands(c.n), c.shown);
  }
  EXPECT_EQ(count_of(1206, "record", "records"), "1,206 records");
  RunReport report;
  // Points and path points are counted separately and the finished text shows their sum: 8764 +
  // 1501148 = 1509912.
  report.csv_line_count_p = 8764;
  report.csv_line_count_l = 1501148;
  EXPECT_EQ(finished_text(report), "Finished!\r\n\r\nProcessed 1,509,912 records");
}

// The text explains an empty output. One placemark or path point is enough to silence it, as in
// the first row, where 3 points were written although other records were lost. With a single cause
// the reason is a plain sentence; with all three causes it lists the count of each.
TEST(Texts, NothingWritten) {
  struct Case {
    const char* name;
    count_t points, wrong_fields, left_out, no_position;
    const char* why;  // null: something was written
  };
  const Case cases[] = {
      {"something written", 3, 2, 1, 1, nullptr},
      {"every line has a wrong field count", 0, 4, 0, 0,
       "every line has a wrong number of fields (each should have 3 fields, as the header has)"},
      {"every record filtered", 0, 0, 5, 0, "the precision filter left out every record (HDOP above 10)"},
      {"both", 0, 2, 5, 0,
       "every line has a wrong number of fields or was left out by the precision filter (HDOP above 10)"},
      {"no record with a position", 0, 0, 0, 3, "no record has a latitude and longitude that can be read"},
      {"every kind", 0, 1, 2, 3,
       "every record was left out: 1 with the wrong number of fields, 2 by the precision filter (HDOP above 10), 3 "
       "without a position"},
      {"no records", 0, 0, 0, 0, "the file has no records below its header line"},
  };
  HeaderInfo header;
  // Supplies the "3 fields" named in the wrong field count message.
  header.header_item_count = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunReport report;
    report.outcome = RunReport::Outcome::finished;
    report.output_path = "/logs/x.kml";
    report.csv_line_count_p = c.points;
    report.wrong_field_count = c.wrong_fields;
    report.no_position_count = c.no_position;
    // Records dropped by the precision filter are kept out of the problem count. In the "every
    // kind" row it is 1 + 3 = 4, with the 2 filtered records held apart in precision_left_out.
    report.problem_count = c.wrong_fields + c.no_position;
    report.precision_left_out = c.left_out;
    report.precision_filter = "HDOP above 10";
    const std::string text = nothing_written_text(report, header, Settings());
    // The null must be dealt with before the comparison below, since building a std::string from a
    // null pointer is undefined.
    if (!c.why) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(text, "Nothing was converted: " + std::string(c.why) + ".\r\n\r\n" + native_path("/logs/x.kml") +
                        " holds a document with no placemarks and no path.");
  }
}

// Tab follows the layout: the path and its button, then the left column
// from the top, then the right one.
TEST(Texts, TabOrderFollowsTheLayout) {
  std::vector<ControlPlace> stops;
  for (std::string_view name : tab_order) {
    // Stops the test here when a name in tab_order has no place in the layout, as the next line
    // dereferences the result.
    ASSERT_TRUE(place_of(name)) << name;
    stops.push_back(*place_of(name));
  }
  std::vector<ControlPlace> sorted = stops;
  // Splits the window into the top strip (0), the left column (1) and the right column (2). The
  // strip is tested first, so a control at top 500 and left 4000 belongs to band 0 and not to the
  // right column.
  const auto band = [](const ControlPlace& p) { return p.top < 600 ? 0 : p.left < 3000 ? 1 : 2; };
  // Bands come first, then top, then left. The sort is stable, so controls with equal keys keep
  // their tab_order sequence and cannot cause a mismatch by themselves.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const ControlPlace& a, const ControlPlace& b) {
    if (band(a) != band(b)) return band(a) < band(b);
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(stops[i].name, sorted[i].name) << i;
  // Every control that takes input is a stop; labels and the help are not.
  for (const ControlPlace& p : layout_places) {
    const bool input =
        !p.name.starts_with("Label") && p.name != "Text2" && p.name != "type_line" && p.name != "type_both";
    // Counting, rather than just finding, also catches a control listed twice, and the exempt
    // names must not be listed at all. A new control in the layout therefore needs an entry in
    // tab_order or an exemption above.
    EXPECT_EQ(std::count(tab_order.begin(), tab_order.end(), p.name), input ? 1 : 0) << p.name;
  }
}

// A window larger than the layout: the lists and the panel take the room,
// nothing comes to overlap what it did not, nothing leaves the window.
TEST(Texts, TheLayoutGrows) {
  struct Case {
    int dx, dy;
  };
  const auto overlap = [](const ControlPlace& a, const ControlPlace& b) {
    // The comparisons are strict, so controls that merely touch do not overlap: one spanning 0 to
    // 100 and one starting at 100 pass.
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
  };
  const auto design = [](std::string_view name) { return *place_of(name); };
  // The rows cover no growth, growth along one axis, a single unit, growth along both axes, and a
  // window smaller than the design.
  for (const Case c : {Case{0, 0}, Case{3000, 0}, Case{0, 4000}, Case{1, 1}, Case{6000, 9000}, Case{-500, -500}}) {
    SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy));
    // The expectations use growth clamped at zero, while grown_place gets the raw values. For -500
    // it must therefore give the design sizes and not shrink anything.
    const int dx = std::max(0, c.dx), dy = std::max(0, c.dy);
    std::vector<ControlPlace> grown;
    for (const ControlPlace& p : layout_places) grown.push_back(grown_place(p, c.dx, c.dy));
    for (std::size_t i = 0; i < grown.size(); ++i) {
      const ControlPlace& g = grown[i];
      SCOPED_TRACE(g.name);
      EXPECT_GE(g.width, layout_places[i].width);
      EXPECT_GE(g.height, layout_places[i].height);
      EXPECT_LE(g.left + g.width, layout_width + dx);
      EXPECT_LE(g.top + g.height, layout_height + dy);
      // These labels may not move sideways; Label5 is the one exception.
      if (g.name.starts_with("Label") && g.name != "Label5") {
        EXPECT_EQ(g.left, layout_places[i].left);
      }
      for (std::size_t j = 0; j < grown.size(); ++j) {
        // Pairs that already overlap in the design are exempt; a pair that was apart must stay
        // apart after growing.
        if (i != j && !overlap(layout_places[i], layout_places[j])) {
          EXPECT_FALSE(overlap(g, grown[j])) << grown[j].name;
        }
      }
    }
    const auto at = [&](std::string_view name) { return grown_place(design(name), c.dx, c.dy); };
    // The right edge and the bottom keep their margins.
    EXPECT_EQ(at("browse_csv").left + at("browse_csv").width,
              design("browse_csv").left + design("browse_csv").width + dx);
    EXPECT_EQ(at("Text2").top + at("Text2").height, design("Text2").top + design("Text2").height + dy);
    EXPECT_EQ(at("FIELDS").left + at("FIELDS").width, design("FIELDS").left + design("FIELDS").width + dx);
    EXPECT_EQ(at("LAT_COL").left, design("LAT_COL").left);
    // Together with the earlier check that no width shrinks, false here means the width is
    // unchanged. At a growth of 1 neither this width nor the height of FIELDS below may change,
    // though the right edge of FIELDS still moves by that 1.
    EXPECT_EQ(at("LAT_COL").width > design("LAT_COL").width, dx >= 3);
    EXPECT_EQ(at("FIELDS").height > design("FIELDS").height, dy >= 2);
  }
}

TEST(Texts, Caption) {
  EXPECT_EQ(window_caption(), "gridpin v" GRIDPIN_VERSION);
  EXPECT_EQ(window_caption("track.csv"), "track.csv - gridpin v" GRIDPIN_VERSION);
}

// Pins where line breaks fall as well as the words. Problem lines and the elevation sentence end
// in CRLF, but the "Each line should have" sentence gets one only when an elevation sentence
// follows it, as in the "both" row. Number agreement covers the whole sentence: "2 records have
// ... their points stand", "1 record has ... its point stands".
TEST(Texts, ProblemReport) {
  struct Case {
    const char* name;
    std::vector<std::string> problems;
    count_t wrong_fields, no_position, no_elevation, first_line;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing to say", {}, 0, 0, 0, 0, ""},
      {"lines with a wrong field count",
       {"Item count problem on line #3", "Item count problem on line #7"},
       2,
       0,
       0,
       0,
       "Item count problem on line #3\r\nItem count problem on line #7\r\n"
       "Each line should have 12 fields, as the header has."},
      {"a record without a position",
       {"No position on line #5: the latitude \"ten\" cannot be read; the record was left out"},
       0,
       1,
       0,
       0,
       "No position on line #5: the latitude \"ten\" cannot be read; the record was left out\r\n"},
      {"elevations that are no numbers",
       {},
       0,
       0,
       2,
       5,
       "2 records have no elevation that can be read, first on line #5 (HEIGHT \"n/a\"): their points stand on the "
       "ground\r\n"},
      {"both",
       {"Item count problem on line #3"},
       1,
       0,
       1,
       4,
       "Item count problem on line #3\r\nEach line should have 12 fields, as the header has.\r\n"
       "1 record has no elevation that can be read, first on line #4 (HEIGHT \"n/a\"): its point stands on the "
       "ground\r\n"},
  };
  HeaderInfo header;
  header.header_item_count = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunReport report;
    report.problems = c.problems;
    report.wrong_field_count = c.wrong_fields;
    report.no_position_count = c.no_position;
    report.no_elevation_count = c.no_elevation;
    report.no_elevation_line = c.first_line;
    // Set for every row, so the rows with a zero elevation count also show that the value and
    // field name stay out of the text then.
    report.no_elevation_value = "n/a";
    report.elevation_field = "HEIGHT";
    EXPECT_EQ(problem_report_text(report, header), c.expected);
  }
  // With a single header column the sentence has to say "1 field".
  header.header_item_count = 1;
  RunReport one;
  one.problems = {"Item count problem on line #2"};
  one.wrong_field_count = 1;
  EXPECT_EQ(problem_report_text(one, header),
            "Item count problem on line #2\r\nEach line should have 1 field, as the header has.");
}

// The processed count is points plus path points, so the "both" row with 2 and 6 gives 8, and only
// that type gets a line splitting the two. A filter that left out nothing is still reported as "0
// records"; the "No precision filter" line appears only when the file lacks the field.
TEST(Texts, FinishedReport) {
  struct Case {
    const char* name;
    OutputType type;
    count_t points, path, left_out;
    bool hdop;
    const char* expected;
    // Last and with a default, so that rows without such records can leave it off.
    count_t no_position = 0;
  };
  const Case cases[] = {
      {"points, filtered", OutputType::points, 6, 0, 1, true,
       "Finished!\r\n\r\nProcessed 6 records\r\n\r\nWritten to /logs/track.kml\r\n"
       "1 record left out by the precision filter (HDOP above 5)"},
      {"both", OutputType::both, 2, 6, 3, true,
       "Finished!\r\n\r\nProcessed 8 records\r\n\r\nWritten to /logs/track.kml\r\n"
       "2 points of interest, and a path through 6 points\r\n"
       "3 records left out by the precision filter (HDOP above 5)"},
      {"both, one of each", OutputType::both, 1, 1, 0, true,
       "Finished!\r\n\r\nProcessed 2 records\r\n\r\nWritten to /logs/track.kml\r\n"
       "1 point of interest, and a path through 1 point\r\n"
       "0 records left out by the precision filter (HDOP above 5)"},
      {"path, no precision field", OutputType::line, 0, 3, 0, false,
       "Finished!\r\n\r\nProcessed 3 records\r\n\r\nWritten to /logs/track.kml\r\n"
       "No precision filter: the file has no HDOP field"},
      {"points, two without a position", OutputType::points, 4, 0, 0, true,
       "Finished!\r\n\r\nProcessed 4 records\r\n\r\nWritten to /logs/track.kml\r\n"
       "0 records left out by the precision filter (HDOP above 5)\r\n"
       "2 records left out for a latitude or longitude that cannot be read",
       2},
  };
  Settings settings;
  // The report's own precision_filter text is not filled in here, so the limit in "HDOP above 5"
  // has to come from this setting.
  settings.hdop_max = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderInfo header;
    header.header_item_count = 12;
    header.csv_has_hdop = c.hdop;
    header.pos_hdop = c.hdop ? 10 : -1;
    RunReport report;
    report.outcome = RunReport::Outcome::finished;
    report.output_path = "/logs/track.kml";
    report.csv_line_count_p = c.points;
    report.csv_line_count_l = c.path;
    report.precision_left_out = c.left_out;
    report.no_position_count = c.no_position;
    Selections sel;
    sel.type = c.type;
    std::string expected = c.expected;
    const std::string path = "/logs/track.kml";
    // The table is written with forward slashes; the path is swapped for its native form so that
    // the rows hold on Windows too. Every row contains the path, so find cannot fail.
    expected.replace(expected.find(path), path.size(), native_path(path));
    EXPECT_EQ(finished_report_text(report, sel, header, settings), expected);
  }
}

// The facts of the first five trips follow, then how many more there were.
TEST(Texts, FinishedReportWithTrips) {
  Settings settings;
  HeaderInfo header;
  RunReport report;
  report.outcome = RunReport::Outcome::finished;
  report.output_path = "/logs/track.kml";
  report.csv_line_count_l = 40;
  Selections sel;
  sel.type = OutputType::line;
  std::string trips;
  for (int i = 1; i <= 7; ++i) {
    report.trips.push_back(
        {"Trip " + std::to_string(i), {{"Distance", std::to_string(i) + ".00 km"}, {"Points", "5"}}});
    // Only the first five trips go into the expected text, each set off by a blank line.
    if (i <= 5)
      trips += "\r\n\r\nTrip " + std::to_string(i) + "\r\nDistance: " + std::to_string(i) + ".00 km\r\nPoints: 5";
  }
  // Deliberately larger than the 7 trips in the list: the closing line must say 8 - 5 = 3 more,
  // where counting the list would give 2.
  report.trip_count = 8;
  const std::string expected = "Finished!\r\n\r\nProcessed 40 records\r\n\r\nWritten to " +
                               native_path("/logs/track.kml") + "\r\nNo precision filter: the file has no HDOP field" +
                               trips + "\r\n\r\n(and 3 more trips)";
  EXPECT_EQ(finished_report_text(report, sel, header, settings), expected);
}

TEST(Texts, SameInAnyCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Letters are compared as UTF-8 characters, not bytes. The × and ÷ row guards against a bare
  // offset rule: their codes differ by 0x20, just as Ö and ö do, yet they must not match. In the
  // Greek row the capital sigma has to match the final form of the small letter.
  const Case cases[] = {
      {"LATITUDE", "latitude", true},
      {"Lat", "LAT", true},
      {"LAT", "LATI", false},
      {"", "", true},
      {"H\xC3\x96HE", "h\xC3\xB6he", true},  // HÖHE, höhe
      {"\xC5\xBDUPANIJA", "\xC5\xBEupanija", true},  // Županija: Latin Extended-A
      {"\xCE\x92\xCE\xA5\xCE\xA8\xCE\x9F\xCE\xA3", "\xCE\xB2\xCF\x85\xCF\x88\xCE\xBF\xCF\x82", true},  // ΒΥΨΟΣ, βυψος
      {"\xD0\x92\xD0\xAB\xD0\xA1\xD0\x9E\xD0\xA2\xD0\x90", "\xD0\xB2\xD1\x8B\xD1\x81\xD0\xBE\xD1\x82\xD0\xB0",
       true},  // ВЫСОТА, высота
      {"\xC3\x97", "\xC3\xB7", false},  // × is no letter, ÷ neither
      {"A\xFF", "a\xFF", true},  // a byte that is no UTF-8 matches itself
      {"A\xFF", "a\xFE", false},
      {"\xC3", "\xC3\xA3", false},  // a cut sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(same_in_any_case(c.a, c.b), c.same);
    // The swapped call requires the same answer in both directions, which matters for the cut
    // sequence, where one string is a prefix of the other.
    EXPECT_EQ(same_in_any_case(c.b, c.a), c.same);
  }
}

#ifndef _WIN32
// Home and working folder are passed in, so the results do not depend on the machine. A relative
// path is joined to the folder first and then tidied: "../logs/./track.csv" becomes
// "/work/../logs/./track.csv" and then "/logs/track.csv". Only "~" alone or before a separator
// means home, ".." at the root stays at the root, and a trailing slash is kept.
TEST(Texts, TypedPaths) {
  struct Case {
    const char* typed;
    const char* path;
  };
  const Case cases[] = {
      {"/logs/track.csv", "/logs/track.csv"},
      {"  /logs/track.csv\t", "/logs/track.csv"},
      {"~", "/home/anna"},
      {"~/GPS/track.csv", "/home/anna/GPS/track.csv"},
      {"~anna/track.csv", "/work/~anna/track.csv"},
      {"track.csv", "/work/track.csv"},
      {"../logs/./track.csv", "/logs/track.csv"},
      {"/logs//old/../track.csv", "/logs/track.csv"},
      {"/../track.csv", "/track.csv"},
      {"/logs/", "/logs/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(expand_typed_path(c.typed, "/home/anna", "/work"), c.path);
  }
}

// A file directly in the root has the folder "/", and a bare name has ".", so the folder is never
// an empty string.
TEST(Texts, NamesAndFolders) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  const Case cases[] = {
      {"/logs/track.kml", "track.kml", "/logs"},
      {"/track.kml", "track.kml", "/"},
      {"track.kml", "track.kml", "."},
      {"/logs/a\\b.kml", "a\\b.kml", "/logs"},  // on POSIX "\" is part of a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(name_part(c.path), c.name);
    EXPECT_EQ(folder_of(c.path), c.folder);
    EXPECT_EQ(native_path(c.path), c.path);
  }
}
#else
// Tidying does not change the separators: "C:/Logs/./track.csv" loses its dot but keeps its
// forward slashes. The two leading backslashes of a network share must survive.
TEST(Texts, TypedPaths) {
  struct Case {
    const char* typed;
    const char* path;
  };
  const Case cases[] = {
      {"C:\\Logs\\track.csv", "C:\\Logs\\track.csv"},
      {"C:/Logs/./track.csv", "C:/Logs/track.csv"},
      {"~\\GPS\\track.csv", "C:\\Users\\anna\\GPS\\track.csv"},
      {"track.csv", "D:\\work\\track.csv"},
      {"..\\Logs\\.\\track.csv", "D:\\Logs\\track.csv"},
      {"\\\\server\\share\\track.csv", "\\\\server\\share\\track.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(expand_typed_path(c.typed, "C:\\Users\\anna", "D:\\work"), c.path);
  }
}

// Both kinds of slash separate names here, and native_path turns forward slashes into backslashes,
// where the POSIX rows expect it to change nothing.
TEST(Texts, NamesAndFolders) {
  EXPECT_EQ(name_part("C:\\Logs\\track.kml"), "track.kml");
  EXPECT_EQ(name_part("C:/Logs/track.kml"), "track.kml");
  EXPECT_EQ(folder_of("C:\\Logs\\track.kml"), "C:\\Logs");
  EXPECT_EQ(native_path("C:/Logs/track.kml"), "C:\\Logs\\track.kml");
}
#endif

}  // namespace
}  // namespace gridpin
