#pragma once
// The window's layout as designed: where each control sits, in twips
// (1/1440 inch) from the client area's top left corner, and the order Tab
// follows through them. Every window draws its controls at these places,
// converted to its own units.

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace gridpin {

/// The client area the layout fills: the size the window opens at.
inline constexpr int layout_width = 6615;
inline constexpr int layout_height = 7200;

struct ControlPlace {
  std::string_view name;
  int left, top, width, height;
};

/// Every control of the layout under its designed name, and the output
/// form's button (output_options) in the strip between the description
/// list and Convert that no designed control takes. The help text's place
/// (Text2) holds the panel that shows the help, the track and the first
/// rows.
inline constexpr std::array<ControlPlace, 25> layout_places = {{
    {"Text1", 120, 120, 5895, 285},
    {"browse_csv", 6120, 120, 375, 255},
    {"Label1", 120, 600, 855, 255},
    {"LAT_COL", 1080, 600, 1695, 315},
    {"Label5", 3000, 600, 855, 255},
    {"FIELDS", 3000, 840, 3495, 2985},
    {"Label2", 120, 1080, 855, 255},
    {"LON_COL", 1080, 1080, 1695, 315},
    {"Label3", 120, 1560, 855, 255},
    {"ELEV_COL", 1080, 1560, 1695, 315},
    {"Label4", 120, 2040, 855, 255},
    {"NAME_COL", 1080, 2040, 1695, 315},
    {"Label6", 120, 2520, 855, 255},
    {"ICON_COL", 1080, 2520, 1695, 315},
    {"Label7", 120, 3000, 855, 255},
    {"LINE_COL", 1080, 3000, 1695, 315},
    {"Label8", 120, 3480, 855, 255},
    {"LINE_WID", 1080, 3480, 1695, 315},
    {"type_point", 120, 3840, 1455, 255},
    {"type_line", 120, 4080, 1215, 255},
    {"output_options", 3000, 3840, 3495, 225},
    {"Command1", 3000, 4080, 3495, 615},
    {"type_both", 120, 4320, 2775, 255},
    {"opt_tess", 120, 4560, 2775, 255},
    {"Text2", 120, 4920, 6375, 2175},
}};

/// The place of the control `name`; none for a name the layout lacks.
constexpr std::optional<ControlPlace> place_of(std::string_view name) {
  for (const ControlPlace& p : layout_places)
    if (p.name == name) return p;
  return std::nullopt;
}

/// Where the control at `at` (its place in the layout, in any unit) sits in
/// a client area `dx` wider and `dy` taller than the layout, in the same
/// unit: the path box and the column lists grow across, the description
/// list across and down, the panel below both ways; what sits beside or
/// below them moves with them, and the labels stay where they are. A
/// window never smaller than the layout gives no negative dx or dy.
constexpr ControlPlace grown_place(ControlPlace at, int dx, int dy) {
  const auto one_of = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (n == at.name) return true;
    return false;
  };
  dx = dx > 0 ? dx : 0;
  dy = dy > 0 ? dy : 0;
  // The left column takes a third of the width, the right the rest; the
  // description list half the height, the panel the other half.
  const int left_grows = dx / 3, right_grows = dx - dx / 3, down = dy / 2;
  if (at.name == "Text1") at.width += dx;
  if (at.name == "browse_csv") at.left += dx;
  if (one_of({"LAT_COL", "LON_COL", "ELEV_COL", "NAME_COL", "ICON_COL", "LINE_COL", "LINE_WID"}))
    at.width += left_grows;
  if (one_of({"Label5", "FIELDS", "output_options", "Command1"})) at.left += left_grows;
  if (one_of({"FIELDS", "output_options", "Command1"})) at.width += right_grows;
  if (at.name == "FIELDS") at.height += down;
  if (one_of({"type_point", "type_line", "type_both", "opt_tess", "output_options", "Command1"})) at.top += down;
  if (at.name == "Text2") {
    at.top += down;
    at.width += dx;
    at.height += dy - down;
  }
  return at;
}

/// The controls Tab stops at, in order: the path and its button, then the
/// left column top to bottom, then the right one. The three option buttons
/// are one stop (the selected one, the arrow keys move within them), at
/// type_point's place; the help panel is no stop.
inline constexpr std::array<std::string_view, 14> tab_order = {
    "Text1",    "browse_csv", "LAT_COL",    "LON_COL",  "ELEV_COL", "NAME_COL",       "ICON_COL",
    "LINE_COL", "LINE_WID",   "type_point", "opt_tess", "FIELDS",   "output_options", "Command1"};

}  // namespace gridpin
