#pragma once
// The path colour's two forms: a KML colour string (alpha, blue, green, red
// as eight hex digits) and a screen colour (red in bits 0-7, green in 8-15,
// blue in 16-23).

#include <cstdint>
#include <string>
#include <string_view>

namespace gridpin {

/// The KML colour string of a screen colour: "FF" (opaque), then blue, green
/// and red as upper-case hex pairs. Bits 24-31 are ignored.
std::string GetGoogleColour(const std::int32_t& InitColor);

/// The form a path's colour text is used in: a text shorter than eight
/// characters becomes "ff0000ff", then the whole text is upper-cased.
std::string normalise_colour(std::string_view text);

/// The screen colour of a KML colour string. Normalises `InitColor` in
/// place (normalise_colour). Characters 3-8 give blue, green and red; the
/// alpha pair and anything past the eighth character take no part. A pair
/// that is not two hex digits counts as 0.
std::int32_t GetOLEColour(std::string& InitColor);

}  // namespace gridpin
