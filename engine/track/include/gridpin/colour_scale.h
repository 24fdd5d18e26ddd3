#pragma once
// Colouring a path by what its records say: each trip in a colour of its
// own, or the path cut into runs of one colour by speed or elevation, each
// range of values a step of a fixed palette, with a legend that says which
// colour is which range.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/state.h"

namespace gridpin {

struct PaletteColour {
  /// As KML writes a colour: alpha, blue, green, red.
  std::string_view kml;
  /// As HTML writes it: "#" red, green, blue.
  std::string_view html;
  std::string_view name;
};

/// Low to high: ColorBrewer's five-class RdYlBu from blue to red, a scale
/// that people with any of the common colour vision deficiencies still read
/// in order, and bright enough to stand out on aerial imagery.
inline constexpr std::array<PaletteColour, 5> ordered_palette = {{
    {"FFB67B2C", "#2c7bb6", "blue"},
    {"FFE9D9AB", "#abd9e9", "light blue"},
    {"FFBFFFFF", "#ffffbf", "pale yellow"},
    {"FF61AEFD", "#fdae61", "orange"},
    {"FF1C19D7", "#d7191c", "red"},
}};

/// One colour a trip, in turn: Okabe and Ito's colours for everyone, less
/// their black, which a map's shadows swallow.
inline constexpr std::array<PaletteColour, 7> trip_palette = {{
    {"FF009FE6", "#e69f00", "orange"},
    {"FFE9B456", "#56b4e9", "sky blue"},
    {"FF739E00", "#009e73", "bluish green"},
    {"FF42E4F0", "#f0e442", "yellow"},
    {"FFB27200", "#0072b2", "blue"},
    {"FF005ED5", "#d55e00", "vermillion"},
    {"FFA779CC", "#cc79a7", "reddish purple"},
}};

/// The colour of trip `number` (from 1); the palette comes round again
/// after its seventh.
const PaletteColour& trip_colour(count_t number);

/// One line of a legend: a colour and the range it stands for
/// ("5–10 km/h", "1200–1400 m").
struct LegendEntry {
  const PaletteColour* colour;
  std::string range;
};

/// Ranges of equal width over a trip's values, at most five, each a step
/// of ordered_palette. The width is a round number of the shown unit (1,
/// 2, 2.5 or 5 times a power of ten) and the first range starts at a
/// multiple of it, so the legend reads "0–5, 5–10, 10–15 km/h" rather than
/// "0.3–4.9".
class ColourScale {
 public:
  /// Speeds from `low` to `high` metres a second, shown in km/h.
  static ColourScale speeds(double low, double high);
  /// Elevations from `low` to `high` metres.
  static ColourScale elevations(double low, double high);

  int steps() const { return steps_; }
  /// The step of `value` (in the unit the scale was made from: m/s or m),
  /// 0 to steps() - 1; values outside the range go to the nearest end.
  /// -1 for NaN.
  int step_of(double value) const;
  /// The step of `value` for a path now drawn in step `current`: that
  /// step still, while the value stays within a quarter of a step's width
  /// of its range, so that values wobbling about an edge do not cut the
  /// path into runs of a vertex or two; else step_of(value).
  int step_near(double value, int current) const;
  /// The colour of a step: the palette's ends and, between them, steps
  /// spread evenly over it.
  const PaletteColour& colour(int step) const;
  /// Each step's colour and range, low to high.
  std::vector<LegendEntry> legend() const;

 private:
  ColourScale(double low, double high, double to_shown, std::string_view unit);

  double to_shown_ = 1;
  std::string_view unit_;
  double start_ = 0;  // in the shown unit
  double width_ = 1;
  int steps_ = 1;
};

/// Cuts a trip's path into runs of one colour. A stretch between two
/// records takes the colour of the record it ends at; a record without a
/// value (step -1) keeps the run it is in going, so a lost fix does not
/// break the path's colour.
class RunCutter {
 public:
  /// `first_step` is the colour the path starts in: that of the trip's
  /// first record after its first with a value, which the caller has seen
  /// by the time it writes the trip.
  explicit RunCutter(int first_step) : current_(first_step) {}

  /// The step of the trip's next record (after its first). True when that
  /// record's stretch starts a new run: the run so far ends at the record
  /// before, and the new one, of colour current(), starts there.
  bool next(int step) {
    if (step < 0 || step == current_) return false;
    current_ = step;
    return true;
  }

  int current() const { return current_; }

 private:
  int current_;
};

/// Reads a colouring's name: "speed", "elevation" or "trip", in either
/// letter case ("none" too); false for any other text.
bool read_colour_by(std::string_view text, ColourBy& by);

}  // namespace gridpin
