// Files as devices and programs write them that gave a wrong map while the
// run said it succeeded: a path without its vertices, text in
// <coordinates>, coordinates read as what they are not. Each row is a small
// fixture; the document's positions and what the run says of them are the
// expectation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert.h"
#include "gridpin/projection.h"

namespace gridpin {
namespace {

using Texts = std::vector<std::string>;

// The texts between each `open` and the `close` after it.
Texts between(const std::string& text, const std::string& open, const std::string& close) {
  Texts out;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const std::size_t end = text.find(close, at);
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// Each point as "altitudeMode coordinates".
Texts points(const std::string& kml) {
  Texts out;
  for (const std::string& p : between(kml, "<Point>", "</Point>")) {
    const Texts mode = between(p, "<altitudeMode>", "</altitudeMode>");
    out.push_back((mode.empty() ? "" : mode[0]) + " " + between(p, "<coordinates>", "</coordinates>")[0]);
  }
  return out;
}

// The path: "track" or "line", its altitude mode, then each vertex (a
// track's as "WHEN LON LAT ALT").
Texts path(const std::string& kml) {
  Texts out;
  if (kml.find("<gx:Track>") != std::string::npos) {
    const std::string track = between(kml, "<gx:Track>", "</gx:Track>")[0];
    out.push_back("track " + between(track, "<altitudeMode>", "</altitudeMode>")[0]);
    const Texts when = between(track, "<when>", "</when>"), where = between(track, "<gx:coord>", "</gx:coord>");
    for (std::size_t i = 0; i < where.size(); ++i) out.push_back((i < when.size() ? when[i] : "-") + " " + where[i]);
    return out;
  }
  const Texts line = between(kml, "<LineString", "</LineString>");
  if (line.empty()) return out;
  out.push_back("line " + between(line[0], "<altitudeMode>", "</altitudeMode>")[0]);
  std::string tuples = between(line[0], "<coordinates>\r\n", "      </coordinates>")[0];
  for (std::size_t at = 0; at < tuples.size();) {
    const std::size_t end = tuples.find("\r\n", at);
    out.push_back(tuples.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

struct Row {
  const char* name;
  std::string csv;
  OutputType type;
  KmlForm form;
  Texts expected;  // points(), or path() when type is line
  Texts said;  // the problem lines, then the notes
};

void check(const Row& row) {
  SCOPED_TRACE(row.name);
  test::ConvertOptions options;
  options.type = row.type;
  options.adjust = [&](Selections& s) { s.kml_form = row.form; };
  const test::Converted c = test::convert_in_memory(row.csv, std::nullopt, options);
  ASSERT_TRUE(c.report.finished()) << c.report.message;
  EXPECT_EQ(row.type == OutputType::line ? path(c.kml) : points(c.kml), row.expected);
  Texts said = c.report.problems;
  for (const std::string& note : c.report.record_notes()) said.push_back(note);
  EXPECT_EQ(said, row.said);
}

constexpr OutputType line = OutputType::line, points_only = OutputType::points;
constexpr KmlForm kml20 = KmlForm::kml20, kml22 = KmlForm::kml22;

// A track needs a time for each of its positions. Where the time fields
// give none for a record, it still belongs to the path: the path is then a
// LineString through every record, and the run says why.
TEST(RealFiles, APathKeepsEveryRecordWhateverItsTimes) {
  const Row rows[] = {
      {"date and time fields, every time read",
       "lat,lon,DATE,TIME\r\n51.1,12.1,2008/05/04,12:52:47\r\n51.2,12.2,2008/05/04,12:52:48\r\n",
       line,
       kml22,
       {"track clampToGround", "2008-05-04T12:52:47Z 12.1 51.1 0", "2008-05-04T12:52:48Z 12.2 51.2 0"},
       {}},
      {"a time field without a date",
       "lat,lon,TIME\r\n51.1,12.1,12:52:47\r\n51.2,12.2,12:52:48\r\n",
       line,
       kml22,
       {"line clampToGround", "12.1,51.1,0", "12.2,51.2,0"},
       {"2 records have no time that can be read, first on line #2 (TIME \"12:52:47\", a time of day without a "
        "date): the path is a line without times, not a track"}},
      {"NMEA's UTC time of day",
       "lat,lon,UTC\r\n51.1,12.1,123519\r\n",
       line,
       kml22,
       {"line clampToGround", "12.1,51.1,0"},
       {"1 record has no time that can be read, first on line #2 (UTC \"123519\", a time of day without a date): the "
        "path is a line without times, not a track"}},
      {"spreadsheet serial days",
       "lat,lon,TIMESTAMP\r\n51.1,12.1,39572.536655\r\n51.2,12.2,39572.5368\r\n",
       line,
       kml22,
       {"track clampToGround", "2008-05-04T12:52:47Z 12.1 51.1 0", "2008-05-04T12:53:00Z 12.2 51.2 0"},
       {}},
      {"unix milliseconds",
       "lat,lon,time\r\n51.1,12.1,1209905567000\r\n",
       line,
       kml22,
       {"track clampToGround", "2008-05-04T12:52:47.000Z 12.1 51.1 0"},
       {}},
      {"minutes without seconds, a dotted date, a 12-hour clock",
       "lat,lon,date,time\r\n51.1,12.1,04.05.2008,12:52\r\n51.2,12.2,04.05.2008,01:52:47 PM\r\n",
       line,
       kml22,
       {"track clampToGround", "2008-05-04T12:52:00Z 12.1 51.1 0", "2008-05-04T13:52:47Z 12.2 51.2 0"},
       {}},
      {"only some times read",
       "lat,lon,ele,DATE,TIME\r\n51.1,12.1,5,2008/05/04,12:52:47\r\n51.2,12.2,6,2008/05/04,later\r\n"
       "51.3,12.3,7,2008/05/04,12:52:49\r\n",
       line,
       kml22,
       {"line absolute", "12.1,51.1,5", "12.2,51.2,6", "12.3,51.3,7"},
       {"1 record has no time that can be read, first on line #3 (DATE and TIME \"2008/05/04 later\", the time of "
        "day cannot be read): the path is a line without times, not a track"}},
      {"points without a time have no time stamp",
       "lat,lon,DATE,TIME\r\n51.1,12.1,2008/05/04,12:52:47\r\n51.2,12.2,2008/05/04,\r\n",
       points_only,
       kml22,
       {"clampToGround 12.1,51.1", "clampToGround 12.2,51.2"},
       {"1 record has no time that can be read, first on line #3 (DATE and TIME \"2008/05/04 \", the time of day "
        "cannot be read): its point has no time stamp"}},
  };
  for (const Row& row : rows) check(row);
}

// A <coordinates> tuple holds numbers only. A point without a readable
// elevation stands on the ground; a path's vertex takes the last elevation
// read before it (the first read, before that one); a path with none lies
// on the ground.
TEST(RealFiles, ElevationsThatAreNoNumbersStayOutOfCoordinates) {
  const std::string log =
      "lat,lon,ele\r\n51.1,12.1,\r\n51.2,12.2,100\r\n51.3,12.3,n/a\r\n51.4,12.4,-\r\n51.5,12.5,NaN\r\n"
      "51.6,12.6,\"1,5\"\r\n51.7,12.7,120 m\r\n";
  const std::string note = "5 records have no elevation that can be read, first on line #2 (ele \"\"): ";
  const Row rows[] = {
      {"points",
       log,
       points_only,
       kml20,
       {"clampToGround 12.1,51.1", "absolute 12.2,51.2,100", "clampToGround 12.3,51.3", "clampToGround 12.4,51.4",
        "clampToGround 12.5,51.5", "clampToGround 12.6,51.6", "absolute 12.7,51.7,120"},
       {note + "their points stand on the ground"}},
      {"a path",
       log,
       line,
       kml20,
       {"line absolute", "12.1,51.1,100", "12.2,51.2,100", "12.3,51.3,100", "12.4,51.4,100", "12.5,51.5,100",
        "12.6,51.6,100", "12.7,51.7,120"},
       {note + "the path keeps the elevation before them"}},
      {"a track",
       "lat,lon,ele,time\r\n51.1,12.1,x,2008-05-04T12:52:47Z\r\n51.2,12.2,7,2008-05-04T12:52:48Z\r\n"
       "51.3,12.3,,2008-05-04T12:52:49Z\r\n",
       line,
       kml22,
       {"track absolute", "2008-05-04T12:52:47Z 12.1 51.1 7", "2008-05-04T12:52:48Z 12.2 51.2 7",
        "2008-05-04T12:52:49Z 12.3 51.3 7"},
       {"2 records have no elevation that can be read, first on line #2 (ele \"x\"): the path keeps the elevation "
        "before them"}},
      {"a path without any",
       "lat,lon,ele\r\n51.1,12.1,\r\n51.2,12.2,n/a\r\n",
       line,
       kml20,
       {"line clampToGround", "12.1,51.1", "12.2,51.2"},
       {"2 records have no elevation that can be read, first on line #2 (ele \"\"): the path lies on the ground"}},
  };
  for (const Row& row : rows) check(row);
}

// A position that no reading makes numbers of is not written: the record is
// named and left out, and the points after it keep their names.
TEST(RealFiles, CoordinatesThatCannotBeReadAreLeftOutAndNamed) {
  const Row rows[] = {
      {"degrees, minutes and seconds parted by spaces, lower-case letters",
       "lat,lon\r\nn1 05 30.6,w2 10 5\r\ns 33 52.2,e151 12.5\r\n",
       points_only,
       kml20,
       {"clampToGround -2.16805555555556,1.09183333333333", "clampToGround 151.208333333333,-33.87"},
       {}},
      {"a word",
       "lat,lon\r\n51.1,12.1\r\nten,12.2\r\n51.3,12.3\r\n",
       points_only,
       kml20,
       {"clampToGround 12.1,51.1", "clampToGround 12.3,51.3"},
       {"No position on line #3: the latitude \"ten\" cannot be read; the record was left out"}},
      {"a path does not split text into vertices",
       "lat,lon\r\n51.1,12.1\r\n51 1 1 1,12.2\r\n",
       line,
       kml20,
       {"line clampToGround", "12.1,51.1,0"},
       {"No position on line #3: the latitude \"51 1 1 1\" cannot be read; the record was left out"}},
      {"beyond the axis's range",
       "lat,lon\r\n91.5,12.1\r\n51.2,-180.5\r\n",
       points_only,
       kml20,
       {},
       {"No position on line #2: the latitude \"91.5\" is beyond 90 degrees; the record was left out",
        "No position on line #3: the longitude \"-180.5\" is beyond 180 degrees; the record was left out"}},
  };
  for (const Row& row : rows) check(row);

  // Point 1 stays unwritten, and Point 2 keeps its name.
  const test::Converted c = test::convert_in_memory("lat,lon\r\n51.1,12.1\r\nten,12.2\r\n51.3,12.3\r\n");
  EXPECT_EQ(between(c.kml, "<name>", "</name>"), (Texts{"Point 0", "Point 2"}));
  EXPECT_EQ(c.report.summary_text(), "3 records read: 2 placemarks written; left out: 1 without a position");
}

// NMEA's degrees and minutes run together (ddmm.mmm, dddmm.mmm) are read as
// such: where the first lines hold nothing else, or where a value beyond
// the axis's range has no other reading.
TEST(RealFiles, NmeaDegreesAndMinutesAreRead) {
  const Row rows[] = {
      {"with direction letters",
       "lat,N/S,lon,E/W\r\n4807.038,N,01131.000,E\r\n3351.2000,S,15112.5000,E\r\n",
       points_only,
       kml20,
       {"clampToGround 11.5166666666667,48.1173", "clampToGround 151.208333333333,-33.8533333333333"},
       {}},
      {"a small value, read as its column's others are",
       "lat,lon\r\n0012.3450,00512.3450\r\n4807.0380,01131.0000\r\n",
       points_only,
       kml20,
       {"clampToGround 5.20575,0.20575", "clampToGround 11.5166666666667,48.1173"},
       {}},
      {"only out of range, among decimal degrees",
       "lat,lon\r\n48.1173,11.5166\r\n4807.038,1131.000\r\n",
       points_only,
       kml20,
       {"clampToGround 11.5166,48.1173", "clampToGround 11.5166666666667,48.1173"},
       {}},
      {"minutes of 60 or more are no such reading",
       "lat,lon\r\n4867.038,01131.000\r\n",
       points_only,
       kml20,
       {},
       {"No position on line #2: the latitude \"4867.038\" is beyond 90 degrees; the record was left out"}},
  };
  for (const Row& row : rows) check(row);
}

// Files whose columns are named otherwise than the designed table names
// them, as other programs, exports and languages write them: the same
// pre-selection the window and gridpin-convert use finds their positions.
TEST(RealFiles, ColumnsNamedOtherwiseAreFound) {
  struct Case {
    const char* name;
    std::string csv;
    Texts points;
    std::string note;
  };
  const Case cases[] = {
      {"an Overpass export", "@id,@lat,@lon,name\r\n26,52.5163,13.3777,Tor\r\n", {"clampToGround 13.3777,52.5163"}, ""},
      {"lat and lng", "name,lat,lng\r\nA,51.3117,12.4131\r\n", {"clampToGround 12.4131,51.3117"}, ""},
      {"start and end of an activity",
       "id,start_lat,start_lng,end_lat,end_lng\r\n1,51.31,12.41,51.32,12.42\r\n",
       {"clampToGround 12.41,51.31"},
       ""},
      {"centroids", "zone,centroid_lon,centroid_lat\r\nA,12.41,51.31\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"words run together", "id,latDeg,lonDeg\r\n1,51.31,12.41\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"a letter before", "ilat,ilon\r\n51.31,12.41\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"a GIS export's x and y", "fid,geom_x,geom_y\r\n1,12.41,51.31\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"x and y in degrees", "x,y,name\r\n12.41,51.31,A\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"German, in Windows-1252, with decimal commas",
       "Breite;L\xE4nge;Ort\r\n51,3117;12,4131;Leipzig\r\n",
       {"clampToGround 12.4131,51.3117"},
       ""},
      {"Spanish", "latitud,longitud\r\n40.4168,-3.7038\r\n", {"clampToGround -3.7038,40.4168"}, ""},
      {"Italian", "latitudine,longitudine\r\n41.9028,12.4964\r\n", {"clampToGround 12.4964,41.9028"}, ""},
      {"Russian",
       "\xD1\x88\xD0\xB8\xD1\x80\xD0\xBE\xD1\x82\xD0\xB0,\xD0\x94\xD0\x9E\xD0\x9B\xD0\x93\xD0\x9E\xD0\xA2\xD0\x90\r\n"
       "55.7558,37.6173\r\n",
       {"clampToGround 37.6173,55.7558"},
       ""},
      {"the designed names win", "LAT,LON,lng,x\r\n51.31,12.41,99,98\r\n", {"clampToGround 12.41,51.31"}, ""},
      {"a word that is no coordinate of its own",
       "lat_min,lat,lon\r\n18.7,51.31,12.41\r\n",
       {"clampToGround 12.41,51.31"},
       ""},
      {"one field holding the whole position",
       "name,position\r\nA,\"51.3117, 12.4131\"\r\nB,N51 18.706 E12 24.795\r\n",
       {"clampToGround 12.4131,51.3117", "clampToGround 12.41325,51.3117666666667"},
       ""},
      {"a WKT point",
       "WKT,name\r\n\"POINT (12.4131 51.3117)\",A\r\nSRID=4326;POINT Z(12.42 51.32 100),B\r\n",
       {"clampToGround 12.4131,51.3117", "clampToGround 12.42,51.32"},
       ""},
      {"a title and a count before the header",
       "My walk\r\n2 points\r\nname,lat,lon\r\nA,51.31,12.41\r\nB,51.32,12.42\r\n",
       {"clampToGround 12.41,51.31", "clampToGround 12.42,51.32"},
       "The header line of /logs/log.csv is line 3: the 2 lines before it were left out."},
      {"no header line",
       "1,51.31,12.41,Home\r\n2,51.32,12.42,Work\r\n",
       {"clampToGround 12.41,51.31", "clampToGround 12.42,51.32"},
       "/logs/log.csv has no header line: its fields are called Field 1 to Field 4; the latitude is Field 2 and "
       "the longitude Field 3, picked by their values."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Converted conv = test::convert_in_memory(c.csv);
    ASSERT_TRUE(conv.report.finished()) << conv.report.message;
    EXPECT_EQ(points(conv.kml), c.points);
    EXPECT_EQ(conv.header.note, c.note);
  }
}

// A map grid's eastings and northings, with each record's UTM zone or the
// coordinate reference system given, go through PROJ into degrees; without
// either the run says what it needs.
TEST(RealFiles, ProjectedCoordinatesAreConverted) {
  if (!projections_available()) GTEST_SKIP() << "this build has no PROJ";
  struct Case {
    const char* name;
    std::string csv;
    std::string crs;
    Texts points;
    std::string refusal;
  };
  const Case cases[] = {
      {"a UTM zone field",
       "name,UTM Zone,Easting,Northing\r\nLeipzig,33U,316820,5687015\r\nSydney,56H,334369,6250948\r\n",
       "",
       {"clampToGround 12.372005406,51.304930296", "clampToGround 151.209303894,-33.868803171"},
       ""},
      {"a zone without its band is north",
       "zone,east,north\r\n33,316820,5687015\r\n",
       "",
       {"clampToGround 12.372005406,51.304930296"},
       ""},
      {"x and y beyond degrees, the system given",
       "id,x,y\r\n1,316820,5687015\r\n",
       "EPSG:32633",
       {"clampToGround 12.372005406,51.304930296"},
       ""},
      {"x and y beyond degrees, no system",
       "id,x,y\r\n1,316820,5687015\r\n",
       "",
       {},
       "/logs/log.csv holds a map grid's coordinates (x, y) and no UTM zone field: give their coordinate reference "
       "system, as gridpin-convert --crs EPSG:NNNNN (25832 for ETRS89 / UTM zone 32N, say)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ConvertOptions options;
    options.adjust = [&](Selections& s) { s.crs = c.crs; };
    const test::Converted conv = test::convert_in_memory(c.csv, std::nullopt, options);
    if (!c.refusal.empty()) {
      EXPECT_EQ(conv.report.outcome, RunReport::Outcome::refused);
      EXPECT_EQ(conv.report.message, c.refusal);
      continue;
    }
    ASSERT_TRUE(conv.report.finished()) << conv.report.message;
    EXPECT_EQ(points(conv.kml), c.points);
  }
  // A zone no grid has: the record is named and left out.
  const test::Converted bad =
      test::convert_in_memory("zone,east,north\r\n33U,316820,5687015\r\n61U,316820,5687015\r\n");
  ASSERT_TRUE(bad.report.finished()) << bad.report.message;
  EXPECT_EQ(bad.report.problems,
            (Texts{"No position on line #3: the easting \"316820\" and northing \"5687015\" of zone \"61U\" cannot "
                   "be read; the record was left out"}));
}

// A field called Name or Description would be read by GDAL, QGIS and
// togeojson as the placemark's own name or description: its <Data> takes
// another name, one no other field has.
TEST(RealFiles, Kml22DataFieldsDoNotTakeThePlacemarksNames) {
  struct Case {
    const char* header;
    Texts data;
  };
  const Case cases[] = {
      {"lat,lon,Name,Description,Comment", {"lat", "lon", "Name_field", "Description_field", "Comment"}},
      {"lat,lon, NAME ,description", {"lat", "lon", "NAME_field", "description_field"}},
      {"lat,lon,name,Name_field", {"lat", "lon", "name_field_field", "Name_field"}},
      {"lat,lon,Names,the name", {"lat", "lon", "Names", "the name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string header = c.header;
    const std::size_t fields = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
    std::string record = "51.1,12.1";
    for (std::size_t j = 2; j < fields; ++j) record += ",x";
    test::ConvertOptions options;
    options.adjust = [](Selections& s) { s.kml_form = KmlForm::kml22; };
    const test::Converted conv = test::convert_in_memory(header + "\r\n" + record + "\r\n", std::nullopt, options);
    ASSERT_TRUE(conv.report.finished()) << conv.report.message;
    EXPECT_EQ(between(conv.kml, "<Data name=\"", "\">"), c.data);
  }
}

// Each line string of a path cut into trips: "line" and its altitude mode,
// then its tuples.
Texts trip_lines(const std::string& kml) {
  Texts out;
  for (const std::string& line : between(kml, "<LineString>", "</LineString>")) {
    out.push_back("line " + between(line, "<altitudeMode>", "</altitudeMode>")[0]);
    const std::string tuples = between(line, "<coordinates>\r\n", "      </coordinates>")[0];
    for (std::size_t at = 0; at < tuples.size();) {
      const std::size_t end = tuples.find("\r\n", at);
      out.push_back(tuples.substr(at, end - at));
      at = end + 2;
    }
  }
  return out;
}

// A path cut into trips keeps the path's rules trip by trip: a vertex
// without an elevation takes the one before it on the path (before the
// path's first, the trip's first; a trip without any lies on the ground),
// a record without a position is left out and named, and one without a
// time is cut and measured without it. The trips here are cut at gaps of
// an hour.
TEST(RealFiles, TripsKeepThePathsRules) {
  struct Case {
    const char* name;
    std::string records;  // lat,lon,ele,time
    Texts lines;
    Texts said;
  };
  const std::string t1 = "2024-05-01T10:00:00Z", t2 = "2024-05-01T10:00:10Z", t3 = "2024-05-01T12:00:00Z",
                    t4 = "2024-05-01T12:00:10Z";
  const Case cases[] = {
      {"an elevation carried on into the next trip",
       "51.1,12.1,5," + t1 + "\r\n51.2,12.2,n/a," + t2 + "\r\n51.3,12.3,," + t3 + "\r\n51.4,12.4,7," + t4 + "\r\n",
       {"line absolute", "12.1,51.1,5", "12.2,51.2,5", "line absolute", "12.3,51.3,5", "12.4,51.4,7"},
       {"2 records have no elevation that can be read, first on line #3 (ele \"n/a\"): the path keeps the elevation "
        "before them"}},
      {"a trip without any elevation",
       "51.1,12.1,," + t1 + "\r\n51.2,12.2,-," + t2 + "\r\n51.3,12.3,," + t3 + "\r\n51.4,12.4,9," + t4 + "\r\n",
       {"line clampToGround", "12.1,51.1", "12.2,51.2", "line absolute", "12.3,51.3,9", "12.4,51.4,9"},
       {"3 records have no elevation that can be read, first on line #2 (ele \"\"): the path keeps the elevation "
        "before them"}},
      {"no elevation anywhere",
       "51.1,12.1,," + t1 + "\r\n51.3,12.3,," + t3 + "\r\n",
       {"line clampToGround", "12.1,51.1", "line clampToGround", "12.3,51.3"},
       {"2 records have no elevation that can be read, first on line #2 (ele \"\"): the path lies on the ground"}},
      {"a record without a position",
       "51.1,12.1,5," + t1 + "\r\nten,12.2,6," + t2 + "\r\n51.3,12.3,7," + t3 + "\r\n51.4,12.4,8," + t4 + "\r\n",
       {"line absolute", "12.1,51.1,5", "line absolute", "12.3,51.3,7", "12.4,51.4,8"},
       {"No position on line #3: the latitude \"ten\" cannot be read; the record was left out"}},
      {"a time that cannot be read",
       "51.1,12.1,5," + t1 + "\r\n51.2,12.2,6,later\r\n51.3,12.3,7," + t3 + "\r\n",
       {"line absolute", "12.1,51.1,5", "12.2,51.2,6", "line absolute", "12.3,51.3,7"},
       {"1 record has no time that can be read, first on line #3 (time \"later\", no date and time gridpin reads): "
        "the trips are cut and measured without it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (KmlForm form : {kml20, kml22}) {
      SCOPED_TRACE(form == kml20 ? "2.0" : "2.2");
      test::ConvertOptions options;
      options.type = line;
      options.adjust = [&](Selections& s) {
        s.kml_form = form;
        s.track.split_gap = 3600;
      };
      const test::Converted conv = test::convert_in_memory("lat,lon,ele,time\r\n" + c.records, std::nullopt, options);
      ASSERT_TRUE(conv.report.finished()) << conv.report.message;
      EXPECT_EQ(trip_lines(conv.kml), c.lines);
      Texts said = conv.report.problems;
      for (const std::string& note : conv.report.record_notes()) said.push_back(note);
      EXPECT_EQ(said, c.said);
    }
  }
}

// In both mode the points of a path cut into trips go into their trips'
// folders: they are the points the path without trips has, named as they
// are there, a record without a position keeping its number.
TEST(RealFiles, TripsNameTheirPointsAsThePathDoes) {
  const std::string log =
      "lat,lon,time\r\n51.1,12.1,2024-05-01T10:00:00Z\r\nten,12.2,2024-05-01T10:00:10Z\r\n"
      "51.3,12.3,2024-05-01T12:00:00Z\r\n51.4,12.4,\r\n";
  auto placemarks = [&](bool trips) {
    test::ConvertOptions options;
    options.type = OutputType::both;
    options.adjust = [&](Selections& s) { s.track.split_gap = trips ? 3600 : 0; };
    const test::Converted conv = test::convert_in_memory(log, std::nullopt, options);
    EXPECT_TRUE(conv.report.finished()) << conv.report.message;
    EXPECT_EQ(conv.report.no_position_count, 1);
    EXPECT_EQ(conv.report.trip_count, trips ? 2 : 0);
    Texts out;
    for (const std::string& p : between(conv.kml, "<Placemark>", "</Placemark>"))
      if (p.find("<Point>") != std::string::npos)
        out.push_back(between(p, "<name>", "</name>")[0] + " " + between(p, "<coordinates>", "</coordinates>")[0]);
    return out;
  };
  const Texts without = placemarks(false);
  EXPECT_EQ(without, (Texts{"Point 0 12.1,51.1", "Point 2 12.3,51.3", "Point 3 12.4,51.4"}));
  EXPECT_EQ(placemarks(true), without);
}

}  // namespace
}  // namespace gridpin
