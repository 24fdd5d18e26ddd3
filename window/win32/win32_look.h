#pragma once
// A look at the chosen file on Windows, drawn with GDI: the track of its
// first records (the panel's Track page, and the finished box), and its
// first rows under the field names in a list view (First rows).

#include <windows.h>

#include <string>
#include <vector>

#include "gridpin/first_records.h"

namespace gridpin {

/// The screen's pixels per inch where `hwnd` is (the system's, for none).
UINT dpi_of(HWND hwnd);
/// The system's message font at `dpi`; the caller deletes it.
HFONT message_font(UINT dpi);

/// The colours of the drawing: the track, its start and its end.
inline constexpr COLORREF track_colour = RGB(30, 80, 200);
inline constexpr COLORREF start_colour = RGB(0, 160, 0);
inline constexpr COLORREF end_colour = RGB(210, 0, 0);

/// Draws `sketch` into `area` of `dc`: the track as a line in a square that
/// keeps its shape, its start a green dot, its end a red ring, and below it
/// what it shows ("1,206 positions") in `font`. Sizes grow with `dpi`.
void draw_sketch(HDC dc, const RECT& area, const TrackSketch& sketch, HFONT font, UINT dpi);

/// The square within `area` that draw_sketch draws the track in, above its
/// caption in `font`; and where a point of the sketch falls in it.
RECT sketch_square(HDC dc, const RECT& area, HFONT font, UINT dpi);
POINT sketch_point(const RECT& square, const TrackSketch::Point& p);

/// A window that draws a sketch, as large as it is: the panel's Track page
/// and the finished box's picture. The sketch is not owned and must live
/// while the window shows it.
HWND create_track_view(HWND parent, int id, DWORD style, const TrackSketch* sketch);
void show_sketch(HWND view, const TrackSketch* sketch);

/// Fills the list view `list` (report style) with the first rows of the
/// file: a column for each field under its name, after one that numbers
/// the rows.
void show_first_rows(HWND list, const std::vector<std::string>& fields,
                     const std::vector<std::vector<std::string>>& rows);

}  // namespace gridpin
