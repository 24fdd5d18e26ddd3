// Colours: the ranges a trip's values are shown in, the colours of the
// palettes as people with each common colour vision deficiency see them,
// and a path cut into runs of one colour.

#include "gridpin/colour_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace gridpin;

namespace {

// Keeps the legend's own order, so comparing the result also checks that the ranges run from low
// to high.
std::vector<std::string> ranges(const ColourScale& scale) {
  std::vector<std::string> out;
  for (const LegendEntry& e : scale.legend()) out.push_back(e.range);
  return out;
}

std::vector<std::string> colour_names(const ColourScale& scale) {
  std::vector<std::string> out;
  for (const LegendEntry& e : scale.legend()) out.emplace_back(e.colour->name);
  return out;
}

constexpr const char* dash = "\xE2\x80\x93";

// The dash joins the bounds without spaces and one space precedes the unit. A negative bound keeps
// its own minus in front, as in the range from -15 to -10.
std::string range(const char* low, const char* high, const char* unit) {
  return std::string(low) + dash + high + " " + unit;
}

// Speeds go in as metres per second, hence the division by 3.6, and are shown in km/h; elevations
// are metres on both sides.
TEST(ColourScale, RoundRangesOverATripsValues) {
  struct Case {
    const char* name;
    ColourScale scale;
    std::vector<std::string> ranges;
    std::vector<std::string> colours;
  };
  // The expected ranges are equal round steps that cover the values: 120 to 340 m gives 100 to 350
  // in fifties. The colours spread over the palette by the number of steps: five take all of it,
  // four leave out pale yellow, three take blue, pale yellow and red, one takes blue. Equal
  // values, or none, still give one range of width 1.
  const Case cases[] = {
      {"a ride up to 30 km/h",
       ColourScale::speeds(0, 30 / 3.6),
       {range("0", "10", "km/h"), range("10", "20", "km/h"), range("20", "30", "km/h")},
       {"blue", "pale yellow", "red"}},
      {"a drive from 3 to 47 km/h",
       ColourScale::speeds(3 / 3.6, 47 / 3.6),
       {range("0", "10", "km/h"), range("10", "20", "km/h"), range("20", "30", "km/h"), range("30", "40", "km/h"),
        range("40", "50", "km/h")},
       {"blue", "light blue", "pale yellow", "orange", "red"}},
      {"given high to low",
       ColourScale::speeds(47 / 3.6, 3 / 3.6),
       {range("0", "10", "km/h"), range("10", "20", "km/h"), range("20", "30", "km/h"), range("30", "40", "km/h"),
        range("40", "50", "km/h")},
       {"blue", "light blue", "pale yellow", "orange", "red"}},
      {"a hike from 120 to 340 m",
       ColourScale::elevations(120, 340),
       {range("100", "150", "m"), range("150", "200", "m"), range("200", "250", "m"), range("250", "300", "m"),
        range("300", "350", "m")},
       {"blue", "light blue", "pale yellow", "orange", "red"}},
      {"below the sea",
       ColourScale::elevations(-12, 8),
       {range("-15", "-10", "m"), range("-10", "-5", "m"), range("-5", "0", "m"), range("0", "5", "m"),
        range("5", "10", "m")},
       {"blue", "light blue", "pale yellow", "orange", "red"}},
      {"a flat metre",
       ColourScale::elevations(1000.5, 1001.5),
       {range("1000.5", "1000.75", "m"), range("1000.75", "1001", "m"), range("1001", "1001.25", "m"),
        range("1001.25", "1001.5", "m")},
       {"blue", "light blue", "orange", "red"}},
      {"one value", ColourScale::elevations(100, 100), {range("100", "101", "m")}, {"blue"}},
      {"tenths of a km/h",
       ColourScale::speeds(0.3 / 3.6, 0.7 / 3.6),
       {range("0.3", "0.4", "km/h"), range("0.4", "0.5", "km/h"), range("0.5", "0.6", "km/h"),
        range("0.6", "0.7", "km/h")},
       {"blue", "light blue", "orange", "red"}},
      {"no values", ColourScale::speeds(NAN, NAN), {range("0", "1", "km/h")}, {"blue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ranges(c.scale), c.ranges);
    EXPECT_EQ(colour_names(c.scale), c.colours);
    EXPECT_EQ(c.scale.steps(), static_cast<int>(c.ranges.size()));
  }
}

// An edge belongs to the step above it, so 10 km/h is step 1, except the top edge: 50 stays in
// step 4. Values outside the scale take the nearest end step, and NaN gives -1.
TEST(ColourScale, TheStepOfAValue) {
  const ColourScale scale = ColourScale::speeds(3 / 3.6, 47 / 3.6);  // 0 to 50 km/h in tens
  struct Case {
    const char* name;
    double kmh;
    int step;
  };
  const Case cases[] = {
      {"zero", 0, 0},        {"just under an edge", 9.99, 0}, {"on an edge", 10, 1}, {"within", 25, 2},
      {"the top", 49, 4},    {"the top edge", 50, 4},         {"above it", 60, 4},   {"below the bottom", -1, 0},
      {"no value", NAN, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scale.step_of(c.kmh / 3.6), c.step);
  }
  // Elevations need no conversion, so the edge at 150 is tested with the exact value.
  const ColourScale heights = ColourScale::elevations(120, 340);  // 100 to 350 in fifties
  EXPECT_EQ(heights.step_of(149.999), 0);
  EXPECT_EQ(heights.step_of(150), 1);
  EXPECT_EQ(heights.step_of(340), 4);
}

// step_near takes the step in use as well as the value, so that a value wavering about an edge
// does not change colour each time it crosses.
TEST(ColourScale, AColourHoldsALittlePastItsRange) {
  const ColourScale scale = ColourScale::speeds(3 / 3.6, 47 / 3.6);  // 0 to 50 km/h in tens
  struct Case {
    const char* name;
    double kmh;
    int current, step;
  };
  // Step 1 covers 10 to 20 km/h. It still holds at 8 and 22 but not at 7 and 23, which puts the
  // margin between 2 and 3 km/h for steps of 10. Past the margin the value's own step counts,
  // however far: 35 goes straight from 1 to 3. With -1 as the current step there is nothing to
  // hold, and NaN gives -1 whatever the current step.
  const Case cases[] = {
      {"within its range", 15, 1, 1},
      {"a little below it", 8, 1, 1},
      {"further below", 7, 1, 0},
      {"a little above it", 22, 1, 1},
      {"further above", 23, 1, 2},
      {"two steps away", 35, 1, 3},
      {"the lowest reaches down", -5, 0, 0},
      {"the highest up", 80, 4, 4},
      {"no step yet", 15, -1, 1},
      {"no value", NAN, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scale.step_near(c.kmh / 3.6, c.current), c.step);
  }
}

// Trips count from 1 and the palette has seven colours, so trips 8 and 15 come back to the colour
// of trip 1.
TEST(Palettes, TripsTakeTheirColoursInTurn) {
  EXPECT_EQ(trip_colour(1).name, "orange");
  EXPECT_EQ(trip_colour(2).name, "sky blue");
  EXPECT_EQ(trip_colour(7).name, "reddish purple");
  EXPECT_EQ(trip_colour(8).name, "orange");
  EXPECT_EQ(trip_colour(15).name, "orange");
}

// The KML form of each colour is its HTML form's red, green and blue
// read backwards behind an opaque alpha.
TEST(Palettes, KmlAndHtmlFormsAgree) {
  std::vector<PaletteColour> all(ordered_palette.begin(), ordered_palette.end());
  all.insert(all.end(), trip_palette.begin(), trip_palette.end());
  for (const PaletteColour& c : all) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.kml.size(), 8u);
    ASSERT_EQ(c.html.size(), 7u);
    std::string upper(c.html);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Index 0 of the HTML form is the "#", so red, green and blue start at 1, 3 and 5: "#E69F00"
    // must pair with "FF009FE6". The length checks above come first because substr throws when it
    // starts past the end.
    EXPECT_EQ(std::string(c.kml), "FF" + upper.substr(5, 2) + upper.substr(3, 2) + upper.substr(1, 2));
  }
}

// How a colour looks to someone without one kind of cone: Machado,
// Oliveira and Fernandes' simulation (2009, severity 1) on linear RGB,
// then CIELAB, where a difference (CIE76) above 10 is plain to see.
using Matrix = std::array<std::array<double, 3>, 3>;
// The identity leaves colours as they are, so normal sight takes the same path as the others. In
// each matrix a row gives one output channel and sums to 1 within rounding, which keeps greys
// grey.
const Matrix normal = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Matrix protanopia = {
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
const Matrix deuteranopia = {
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
const Matrix tritanopia = {
    {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

// Goes from hex digits to linear light, through the matrix, to XYZ and then to L, a and b. The
// matrix must come after the sRGB curve is undone, as it holds for linear values only.
std::array<double, 3> seen_lab(std::string_view html, const Matrix& m) {
  std::array<double, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    const double c = std::stoi(std::string(html.substr(1 + 2 * i, 2)), nullptr, 16) / 255.0;
    // Undoes the sRGB curve, which is a straight line near black: hex 80 is 0.502 and becomes
    // about 0.216.
    rgb[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  std::array<double, 3> s{};
  // The matrices have negative weights and sums above 1, so a result can leave the range a screen
  // can show: pure red under tritanopia gives 1.26 for red and -0.08 for green, clamped to 1 and
  // 0.
  for (int i = 0; i < 3; ++i) s[i] = std::clamp(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 0.0, 1.0);
  // Dividing x and z by the white point brings white to about 1 on all three axes, so that greys
  // get a and b near 0.
  const double x = (0.4124 * s[0] + 0.3576 * s[1] + 0.1805 * s[2]) / 0.95047;
  const double y = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
  const double z = (0.0193 * s[0] + 0.1192 * s[1] + 0.9505 * s[2]) / 1.08883;
  // The cube root gives way to a straight line for small values; the two meet at 216/24389. Black
  // gives 16/116 here, and so a lightness of 0.
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double difference(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The ordered palette is held to a stricter rule than the trips: any two of its colours must
// differ by more than 25, since a legend or a path can set any steps side by side, while trip
// colours need 15 between neighbours.
TEST(Palettes, EveryStepStandsApartForEveryone) {
  const std::pair<const char*, const Matrix*> visions[] = {
      {"normal", &normal}, {"protanopia", &protanopia}, {"deuteranopia", &deuteranopia}, {"tritanopia", &tritanopia}};
  for (const auto& [vision, m] : visions) {
    SCOPED_TRACE(vision);
    for (std::size_t i = 0; i < ordered_palette.size(); ++i)
      for (std::size_t j = i + 1; j < ordered_palette.size(); ++j)
        EXPECT_GT(difference(seen_lab(ordered_palette[i].html, *m), seen_lab(ordered_palette[j].html, *m)), 25)
            << ordered_palette[i].name << " and " << ordered_palette[j].name;
    // Trips side by side on a map are consecutive ones.
    for (std::size_t i = 0; i < trip_palette.size(); ++i) {
      const PaletteColour& a = trip_palette[i];
      // The remainder pairs the last colour with the first, as trip 8 follows trip 7 with the
      // colour of trip 1.
      const PaletteColour& b = trip_palette[(i + 1) % trip_palette.size()];
      EXPECT_GT(difference(seen_lab(a.html, *m), seen_lab(b.html, *m)), 15) << a.name << " and " << b.name;
    }
  }
}

// Both ends are record indices and both belong to the run.
struct ColourRun {
  std::size_t from, to;
  int step;
  bool operator==(const ColourRun&) const = default;
};

// Cuts records 0..n-1 as a writer would: a run ends where the next one
// starts, on the record they share.
std::vector<ColourRun> cut(int first_step, const std::vector<int>& steps) {
  // The colour of the first stretch comes from `first_step`; steps[0] is never read, because
  // steps[k] colours the stretch from record k-1 to k.
  RunCutter cutter(first_step);
  std::vector<ColourRun> runs;
  std::size_t from = 0;
  for (std::size_t k = 1; k < steps.size(); ++k) {
    // Read before next(), which moves the cutter on to the new step when it reports a change; the
    // run being closed needs the old one.
    const int before = cutter.current();
    if (cutter.next(steps[k])) {
      runs.push_back({from, k - 1, before});
      from = k - 1;
    }
  }
  // The last run is closed by the end of the records, not by a change, so one record gives the run
  // 0 to 0. `steps` must not be empty, as size() - 1 would wrap around.
  runs.push_back({from, steps.size() - 1, cutter.current()});
  return runs;
}

TEST(RunCutter, RunsOfOneColour) {
  struct Case {
    const char* name;
    int first;
    std::vector<int> steps;  // of each record; the first's is not used
    std::vector<ColourRun> runs;
  };
  // In the second case the 3 at record 3 closes the run 0 to 2, and the next starts at record 2,
  // since the stretch from 2 to 3 already has the new colour. A step of -1 never cuts: in the
  // fourth case records 2 and 3 stay in the run of step 1, which ends only when the 2 arrives.
  const Case cases[] = {
      {"one colour", 2, {2, 2, 2, 2}, {{0, 3, 2}}},
      {"a change: the runs share a record", 0, {0, 0, 0, 3, 3}, {{0, 2, 0}, {2, 4, 3}}},
      {"a stretch takes the colour of its end", 1, {4, 1, 1}, {{0, 2, 1}}},
      {"records without a value keep the run going", 1, {1, 1, -1, -1, 1, 2}, {{0, 4, 1}, {4, 5, 2}}},
      {"a path starting without values", 3, {-1, -1, 3, 3, 0}, {{0, 3, 3}, {3, 4, 0}}},
      {"every stretch its own", 1, {0, 1, 0, 1}, {{0, 1, 1}, {1, 2, 0}, {2, 3, 1}}},
      {"one record", 2, {2}, {{0, 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ColourRun> runs = cut(c.first, c.steps);
    // Stops the case on a different number of runs, so that the loop below never indexes past the
    // expected ones.
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(runs[i], c.runs[i]);
    }
  }
}

TEST(ColourBy, ReadFromItsName) {
  struct Case {
    const char* text;
    bool ok;
    ColourBy by;
  };
  // Case does not matter, but the whole name must match: "height" is no other word for elevation.
  // A failed reading must leave `by` at none, its value before the call.
  const Case cases[] = {{"speed", true, ColourBy::speed},  {"Elevation", true, ColourBy::elevation},
                        {"TRIP", true, ColourBy::trip},    {"none", true, ColourBy::none},
                        {"height", false, ColourBy::none}, {"", false, ColourBy::none}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ColourBy by = ColourBy::none;
    EXPECT_EQ(read_colour_by(c.text, by), c.ok);
    EXPECT_EQ(by, c.by);
  }
}

}  // namespace
