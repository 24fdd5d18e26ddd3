#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gridpin/coordinate.h"

using namespace gridpin;

namespace {

constexpr Axis lat = Axis::latitude;
constexpr Axis lon = Axis::longitude;
const std::optional<std::string> none;

// What a writer puts in <coordinates> for a reading: its signed decimal.
std::optional<std::string> written(std::string_view text, Axis axis, bool decimal_comma) {
  const Coordinate c = read_coordinate(text, axis, decimal_comma);
  if (!c.ok) return std::nullopt;
  std::string out;
  append_coordinate(out, c, c.negative);
  return out;
}

}  // namespace

TEST(ReadCoordinate, EveryFormAndItsSignedDecimal) {
  struct Case {
    const char* text;
    Axis axis;
    bool decimal_comma;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // Decimal degrees, with spaces around and its own sign.
      {"49.0733336", lat, false, "49.0733336"},
      {" 40.075297 ", lat, false, "40.075297"},
      {"-105.414373", lon, false, "-105.414373"},
      {"+012.50", lat, false, "12.5"},
      // A hemisphere letter after or before, either case, spaces allowed.
      {"49.0733336N", lat, false, "49.0733336"},
      {"49.0733336S", lat, false, "-49.0733336"},
      {"125.7648551E", lon, false, "125.7648551"},
      {"125.7648551W", lon, false, "-125.7648551"},
      {"N49.07", lat, false, "49.07"},
      {"s 33.9", lat, false, "-33.9"},
      {"w 125.76", lon, false, "-125.76"},
      {" 125.76 w ", lon, false, "-125.76"},
      {"e125.76", lon, false, "125.76"},
      {"-49.07N", lat, false, "49.07"},  // the letter sets the sign, as a direction column does
      {"0.0S", lat, false, "0"},  // never "-0"
      {"12.3456789012345678N", lat, false, "12.3456789012346"},
      // A letter that does not fit the axis, a second letter, a word.
      {"49.07E", lat, false, none},
      {"125.76N", lon, false, none},
      {"49.07X", lat, false, none},
      {"N49.07S", lat, false, none},
      {"49.07NN", lat, false, none},
      {"North 49.07", lat, false, none},
      // Degrees, minutes and seconds; degrees and decimal minutes.
      {"49°04'24.0\"N", lat, false, "49.0733333333333"},
      {"49 4 24.0 N", lat, false, "49.0733333333333"},
      {"49:04:24N", lat, false, "49.0733333333333"},
      {"49°04'24.0N", lat, false, "49.0733333333333"},  // the seconds mark lost to CSV quoting
      {"N 49° 4' 24''", lat, false, "49.0733333333333"},
      {"49º04′24″N", lat, false, "49.0733333333333"},
      {"125°45'53.5\"W", lon, false, "-125.764861111111"},
      {"49°04.400'N", lat, false, "49.0733333333333"},
      {"49 04.400 N", lat, false, "49.0733333333333"},
      {"33 52.2 S", lat, false, "-33.87"},
      {"-33 52.2", lat, false, "-33.87"},
      {"49.5°N", lat, false, "49.5"},
      // Out of range: degrees with a letter or minutes, minutes, seconds.
      {"91N", lat, false, none},
      {"90S", lat, false, "-90"},
      {"181 W", lon, false, none},
      {"180W", lon, false, "-180"},
      {"91 0 0", lat, false, none},
      {"95", lat, false, "95"},  // a bare number is taken as it is, as always
      {"49 60 N", lat, false, none},
      {"49 4 60 N", lat, false, none},
      {"49.5 30 N", lat, false, none},  // fractional degrees before minutes
      {"49 4.5 24 N", lat, false, none},  // fractional minutes before seconds
      // Decimal commas, only where the separator is not a comma.
      {"52,1234", lat, true, "52.1234"},
      {"52,1234", lat, false, none},
      {"49,07N", lat, true, "49.07"},
      {"49 4 24,5 N", lat, true, "49.0734722222222"},
      // Blanks and what is no coordinate at all.
      {"", lat, false, none},
      {"   ", lat, false, none},
      {"N", lat, false, none},
      {"49:", lat, false, none},
      {"49 4 24 1", lat, false, none},
      {"1e5", lat, false, none},
      {"12.5 km", lat, false, none},
      {"nan", lat, false, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(c.text, c.axis, c.decimal_comma), c.expected);
  }
}

TEST(ReadCoordinate, PlainNumbersAreTheOnesWrittenAsTheyStand) {
  for (const char* text : {"12", "-33.9", "+7", ".5", "5.", "00012.500"}) EXPECT_TRUE(is_plain_number(text)) << text;
  for (const char* text : {"", "-", ".", " 1", "1 ", "1,5", "49N", "1e5", "1.2.3", "--1"})
    EXPECT_FALSE(is_plain_number(text)) << text;
}
