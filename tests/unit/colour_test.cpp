/*
 * Checks that GetGoogleColour and GetOLEColour convert between a colour number and eight hex
 * digits of alpha, blue, green and red, each way and back again.
 */
#include <gtest/gtest.h>

#include "gridpin/colour.h"

using namespace gridpin;

// Red sits in the low byte: rgb(12, 11, 10) is 0x0A0B0C, so its hex digits already read in the
// text's blue, green, red order.
constexpr std::int32_t rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

TEST(GetGoogleColour, WritesOpaqueBlueGreenRed) {
  struct Case {
    std::int32_t colour;
    const char* expected;
  };
  const Case cases[] = {
      {rgb(255, 0, 0), "FF0000FF"},
      {rgb(0, 255, 0), "FF00FF00"},
      {rgb(0, 0, 255), "FFFF0000"},
      {rgb(12, 11, 10), "FF0A0B0C"},
      {static_cast<std::int32_t>(0x7F000000u | 0x00102030u), "FF102030"},  // high bits ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(GetGoogleColour(c.colour), c.expected);
  }
}

TEST(GetOLEColour, ReadsAndNormalisesInPlace) {
  struct Case {
    const char* text;
    std::int32_t expected;
    const char* afterwards;
  };
  const Case cases[] = {
      {"ff0000ff", rgb(255, 0, 0), "FF0000FF"},  {"7f00ff00", rgb(0, 255, 0), "7F00FF00"},
      {"ff0a0b0c", rgb(12, 11, 10), "FF0A0B0C"}, {"000a0b0c", rgb(12, 11, 10), "000A0B0C"},
      {"", rgb(255, 0, 0), "FF0000FF"},          {"abc", rgb(255, 0, 0), "FF0000FF"},
      {"ff0a0b0", rgb(255, 0, 0), "FF0000FF"},   {"ff0a0b0c99", rgb(12, 11, 10), "FF0A0B0C99"},
      {"ffzz0b0c", rgb(12, 11, 0), "FFZZ0B0C"},  // a pair that is not hex counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // GetOLEColour rewrites its argument, upper-casing it or putting FF0000FF for a text under
    // eight characters, so it needs a string of its own.
    std::string colour = c.text;
    EXPECT_EQ(GetOLEColour(colour), c.expected);
    EXPECT_EQ(colour, c.afterwards);
  }
}

TEST(Colour, ScreenColoursSurviveTheRoundTrip) {
  // The step changes all three channels at once, covering their range in 255 colours.
  for (std::int32_t c = 0; c <= 0xFFFFFF; c += 0x010203) {
    std::string kml = GetGoogleColour(c);
    ASSERT_EQ(GetOLEColour(kml), c) << kml;
  }
}
