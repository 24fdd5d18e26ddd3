/*
 * Checks how text becomes numbers and numbers become text. Tables of cases drive parse_number and
 * to_int16 from text to an optional value, where an empty optional means refusal, and
 * append_number from a double to plain decimal text. The short decimal functions are compared with
 * expected text and then with write_signed_decimal, so that the quick form and the full one cannot
 * drift apart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gridpin/number.h"

using namespace gridpin;

TEST(ParseNumber, AcceptsPlainDecimalsOnly) {
  struct Case {
    const char* text;
    // Compared with ==, so "-0" passes whether the result is 0.0 or -0.0, and nullopt matches only
    // a refusal.
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"12", 12},
      {" 45.50 ", 45.5},
      {"-33.9", -33.9},
      {"+7", 7},
      {".5", 0.5},
      {"5.", 5},
      {"0", 0},
      {"-0", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"1e5", std::nullopt},
      {"1,5", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"0x1A", std::nullopt},
      {"12 m", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {"\t1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_number(c.text), c.expected);
  }
}

TEST(ParseNumber, RefusesWhatOverflowsADouble) {
  EXPECT_FALSE(parse_number(std::string(400, '9')).has_value());
  // 1e-401 is below the smallest double, yet it must still be accepted; only overflow refuses. The
  // value it gives is not checked.
  EXPECT_TRUE(parse_number("0." + std::string(400, '0') + "1").has_value());
}

// Rounding to 15 digits hides binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and must
// come out as 0.3. Digits before the point that are rounded away become zeros, and no exponent
// appears however large or small the value.
TEST(NumberText, PlainDecimalAtMost15SignificantDigits) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {45.5, "45.5"},
      {-75.25, "-75.25"},
      {30, "30"},
      {0, "0"},
      {-0.0, "0"},
      {1e-7, "0.0000001"},
      {-0.00012, "-0.00012"},
      {123456789012345678.0, "123456789012346000"},
      {1e21, "1000000000000000000000"},
      {0.1 + 0.2, "0.3"},
      {2.0 / 3.0, "0.666666666666667"},
      {41.805592, "41.805592"},
      {1234567.891, "1234567.891"},
      {100, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The text starts non-empty because append_number must add to what is there, not replace it.
    std::string text = "<coordinates>";
    append_number(text, c.value);
    EXPECT_EQ(text, std::string("<coordinates>") + c.expected);
  }
}

// The short form must be exactly what write_signed_decimal gives, less the
// sign, wherever it gives one; where it does not, write_signed_decimal decides.
TEST(ShortDecimalForm, IsTheSignedFormWithoutItsSign) {
  struct Case {
    const char* text;
    const char* expected;  // "" when the short road does not take it
  };
  const Case cases[] = {
      {"23.149066", "23.149066"},
      {"18.630610", "18.63061"},
      {"7", "7"},
      {"120", "120"},
      {"5.", "5"},
      {"5.000", "5"},
      {"100.0", "100"},
      {"123456789012345", "123456789012345"},
      {"1234567890123456", ""},  // 16 digits: more than 15 significant
      {"12345678901234.5", "12345678901234.5"},
      {"1234567.89012340", "1234567.8901234"},
      {"0.5", ""},  // a leading 0: the full reading drops it
      {"0", ""},
      {".5", ""},
      {"-23.5", ""},
      {"+23.5", ""},
      {" 23.5", ""},
      {"23.5 ", ""},
      {"23,5", ""},
      {"1.2.3", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view form = short_decimal_form(c.text);
    EXPECT_EQ(form, c.expected);
    // The one-step form, on the value inside a longer text: digits after
    // it, as the next field of a line would put there, must not count.
    const std::string text = std::string(c.text) + "0123456789.00000";
    // The view ends with the value, but its buffer runs on for 16 more characters.
    EXPECT_EQ(short_decimal_form_ahead(std::string_view(text).substr(0, std::string_view(c.text).size())), c.expected);
    // An empty form means the short road declined, so there is nothing to compare with the full
    // one.
    if (form.empty()) continue;
    for (const bool negative : {false, true}) {
      char out[max_signed_decimal];
      const std::size_t n = write_signed_decimal(c.text, negative, out);
      // Only the first n characters of the buffer are compared. "18.630610" must give "18.63061",
      // or "-18.63061" when negative is set.
      EXPECT_EQ(std::string_view(out, n), (negative ? "-" : "") + std::string(form));
    }
  }
}

// The range applies after rounding: 32767.5 lies between 32767 and 32768, goes to the even 32768
// and is refused.
TEST(ToInt16, RoundsHalvesToEvenAndKeepsTheRange) {
  struct Case {
    const char* text;
    std::optional<std::int16_t> expected;
  };
  const Case cases[] = {
      {"7.5", 8},
      {"6.5", 6},
      {" 3", 3},
      {"-2.5", -2},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", std::nullopt},
      {"32767.5", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_int16(c.text), c.expected);
  }
}
