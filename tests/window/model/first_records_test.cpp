// A look at a file: the drawing of its first positions and its first rows.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gridpin/first_records.h"
#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"

namespace gridpin {
namespace {

// Checks the sketch and the first rows that are read from a file ahead of any conversion. Look
// puts a CSV text into a file system in memory, loads its header and derives the default
// selections, so a test can alter those before it calls sketch_track or first_rows. Sketch points
// are expected in a unit square, with x growing to the east and y to the north, the longer side
// filling it and the shorter one centred.
struct Look {
  MemoryFileSystem fs;
  Settings settings;
  HeaderInfo header;
  Selections sel;
  explicit Look(std::string csv) {
    fs.files["/logs/t.csv"] = std::move(csv);
    header = load_header(fs, "/logs/t.csv", settings).info;
    sel = default_selections(header, settings, "/logs/t.csv");
  }
};

using Points = std::vector<TrackSketch::Point>;

TEST(FirstRecords, SketchOfATrack) {
  struct Case {
    const char* name;
    const char* csv;
    std::function<void(Look&)> adjust;
    // Chooses between the file as read and the records a conversion would write, which pass the
    // precision filter first. The settings are the defaults, so the filter case relies on a
    // default limit that keeps HDOP 2 and drops 20.
    bool as_written;
    Points points;
    count_t positions;
  };
  // With the latitude taken from the longitude column, 0, 3, 1 serve as both coordinates. Divided
  // by the span of 3 they give 0, 1 and 1/3, a diagonal.
  const Case cases[] = {
      // About a square degree near the equator: the drawing fills the square.
      {"a track", "LAT,LON\r\n0,0\r\n0,1\r\n1,1\r\n", {}, false, {{0, 0}, {1, 0}, {1, 1}}, 3},
      // Taller than wide: centred across.
      {"north to south", "LAT,LON\r\n2,0\r\n0,0\r\n", {}, false, {{0.5, 1}, {0.5, 0}}, 2},
      {"direction letters", "LAT,N/S,LON,E/W\r\n1,S,1,W\r\n0,N,0,E\r\n", {}, false, {{0, 0}, {1, 1}}, 2},
      {"letters in the values", "LAT,LON\r\n1S,1W\r\n0,0\r\n", {}, false, {{0, 0}, {1, 1}}, 2},
      {"a position that is no number is left out", "LAT,LON\r\n0,0\r\nx,1\r\n1,1\r\n", {}, false, {{0, 0}, {1, 1}}, 2},
      {"lines with a wrong field count are left out", "LAT,LON\r\n0,0\r\n5\r\n1,1\r\n", {}, false, {{0, 0}, {1, 1}}, 2},
      {"one place", "LAT,LON\r\n5,5\r\n5,5\r\n", {}, false, {{0.5, 0.5}, {0.5, 0.5}}, 2},
      // The latitude column on the longitude's values draws a line.
      {"the same column twice",
       "LAT,LON\r\n0,0\r\n1,3\r\n2,1\r\n",
       [](Look& l) { l.sel.LAT_COL = 1; },
       false,
       {{0, 0}, {1, 1}, {1.0 / 3, 1.0 / 3}},
       3},
      {"as written: the precision filter",
       "LAT,LON,HDOP\r\n0,0,1\r\n5,5,20\r\n1,1,2\r\n",
       {},
       true,
       {{0, 0}, {1, 1}},
       2},
      {"as read: no filter", "LAT,LON,HDOP\r\n0,0,1\r\n1,1,20\r\n", {}, false, {{0, 0}, {1, 1}}, 2},
      {"no latitude chosen", "LAT,LON\r\n0,0\r\n", [](Look& l) { l.sel.LAT_COL = -1; }, false, {}, 0},
      {"no records", "LAT,LON\r\n", {}, false, {}, 0},
      {"the file is gone", "LAT,LON\r\n0,0\r\n", [](Look& l) { l.fs.files.clear(); }, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Look l(c.csv);
    if (c.adjust) c.adjust(l);
    const TrackSketch s = sketch_track(l.fs, l.header, l.settings, l.sel, c.as_written);
    // Stops on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(s.points.size(), c.points.size());
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      // Longitudes shrink by the cosine of the middle latitude, a little under 1 even near the
      // equator, so the corners are met only nearly and the check allows 1e-3.
      EXPECT_NEAR(s.points[i].x, c.points[i].x, 1e-3) << i;
      EXPECT_NEAR(s.points[i].y, c.points[i].y, 1e-3) << i;
    }
    EXPECT_EQ(s.positions, c.positions);
    EXPECT_FALSE(s.first_only);
  }
}

TEST(FirstRecords, SketchKeepsTheShapeAwayFromTheEquator) {
  // Near 60 degrees north a degree of longitude is about half as wide as
  // one of latitude: two of them eastwards draw about as long as one
  // northwards.
  Look l("LAT,LON\r\n60,0\r\n60,2\r\n61,2\r\n");
  const TrackSketch s = sketch_track(l.fs, l.header, l.settings, l.sel, false);
  ASSERT_EQ(s.points.size(), 3u);
  // The middle latitude is 60.5, whose cosine is about 0.492, so two degrees east come to about
  // 0.985. The one degree north is longer and sets the scale, at 1.0.
  EXPECT_NEAR(s.points[1].x - s.points[0].x, 2 * std::cos(60.5 * 3.14159265358979 / 180), 1e-6);
  EXPECT_NEAR(s.points[2].y - s.points[1].y, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(s.south, 60);
  EXPECT_DOUBLE_EQ(s.east, 2);
}

TEST(FirstRecords, SketchOfALongFileIsBounded) {
  std::string csv = "LAT,LON\r\n";
  // 500 records beyond the bound, so that stopping early can be seen.
  const count_t records = sketch_records + 500;
  for (count_t i = 0; i < records; ++i) csv += std::to_string(i % 90) + ".5," + std::to_string(i % 170) + ".25\r\n";
  Look l(csv);
  const TrackSketch s = sketch_track(l.fs, l.header, l.settings, l.sel, false);
  EXPECT_TRUE(s.first_only);
  EXPECT_EQ(s.positions, sketch_records);
  // One more than the limit is allowed, as the last position is kept even when the thinning would
  // skip it.
  EXPECT_LE(s.points.size(), sketch_points + 1);
  EXPECT_GE(s.points.size(), sketch_points / 2);
  EXPECT_EQ(s.caption(), "the first " + with_thousands(sketch_records) + " positions");
  // The last position read is the end drawn, however the thinning fell;
  // what lies past the bound is not read.
  std::string ends = "LAT,LON\r\n";
  // Writes one record fewer than the bound, which makes 10,10 the last one read. The rows at -10
  // come after it; had they been read, `south` would be -10 and not 0.
  for (count_t i = 0; i + 1 < sketch_records; ++i) ends += i % 2 ? "0.001,0.001\r\n" : "0,0\r\n";
  ends += "10,10\r\n";
  for (int i = 0; i < 500; ++i) ends += "-10,-10\r\n";
  Look far(ends);
  const TrackSketch t = sketch_track(far.fs, far.header, far.settings, far.sel, false);
  EXPECT_DOUBLE_EQ(t.south, 0);
  EXPECT_DOUBLE_EQ(t.north, 10);
  // The latitudes run from 0 to 10, and the cosine at 5 degrees is about 0.996. The width is
  // therefore about 0.004 short and centring moves x by 0.002, hence the wider tolerance for x
  // than for y.
  EXPECT_NEAR(t.points.back().x, 1, 1e-2);
  EXPECT_NEAR(t.points.back().y, 1, 1e-3);
  EXPECT_NEAR(t.points.front().x, 0, 1e-2);
}

TEST(FirstRecords, Captions) {
  TrackSketch s;
  EXPECT_EQ(s.caption(), "no positions");
  s.positions = 1;
  EXPECT_EQ(s.caption(), "1 position");
  s.positions = 1206;
  EXPECT_EQ(s.caption(), "1,206 positions");
}

TEST(FirstRecords, FirstRows) {
  // The quoted comma stays inside its field, while the line with one field and the blank line are
  // passed over.
  Look l("NAME,LAT,LON\r\n\"Haus, klein\",1,2\r\nbad\r\nA&B <x>,3,4\r\n\r\nC,5,6\r\n");
  EXPECT_EQ(first_rows(l.fs, "/logs/t.csv", l.header, 20),
            (std::vector<std::vector<std::string>>{{"Haus, klein", "1", "2"}, {"A&B <x>", "3", "4"}, {"C", "5", "6"}}));
  // The limit counts rows returned, not lines read: the faulty second record does not use up a
  // place.
  EXPECT_EQ(first_rows(l.fs, "/logs/t.csv", l.header, 2).size(), 2u);
  EXPECT_TRUE(first_rows(l.fs, "/logs/gone.csv", l.header, 20).empty());
}

}  // namespace
}  // namespace gridpin
