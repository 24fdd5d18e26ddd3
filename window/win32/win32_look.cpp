/*
 * Draws a track sketch with GDI in a child window of its own class, and fills a list view with a
 * file's first rows. The window keeps two things and owns neither: the sketch pointer in its user
 * data, set by create_track_view and show_sketch, and the font in its extra bytes, set by
 * WM_SETFONT. A paint reads both and hands them to draw_sketch, which places the track through
 * sketch_square and sketch_point.
 */
#include "win32_look.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "gridpin/wide_text.h"

namespace gridpin {

namespace {

constexpr wchar_t track_class[] = L"gridpin.Track";

// `pixels` is a length at 96 pixels per inch. MulDiv rounds to the nearest, so 3 becomes 4 at 120
// dpi (3.75).
int scaled(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }

// Without a font, the height is that of the font the DC already has selected.
int text_height(HDC dc, HFONT font) {
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  if (old) ::SelectObject(dc, old);
  return tm.tmHeight;
}

void paint_view(HWND hwnd, HDC dc) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // Drawn aside and put on screen at once, so that it does not flicker.
  HDC memory = ::CreateCompatibleDC(dc);
  // Made from the target DC: a new memory DC holds a one-pixel monochrome bitmap, and a bitmap
  // compatible with that would have no colours.
  HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::FillRect(memory, &client, ::GetSysColorBrush(COLOR_WINDOW));
  const auto* sketch = reinterpret_cast<const TrackSketch*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const UINT dpi = dpi_of(hwnd);
  RECT area = client;
  ::InflateRect(&area, -scaled(4, dpi), -scaled(2, dpi));
  auto* font = reinterpret_cast<HFONT>(::GetWindowLongPtrW(hwnd, 0));
  draw_sketch(memory, area, sketch ? *sketch : TrackSketch(), font, dpi);
  ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

LRESULT CALLBACK track_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      paint_view(hwnd, dc);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: paint_view(hwnd, reinterpret_cast<HDC>(wp)); return 0;
    // Reported as erased, since paint_view fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    // Only the handle is kept, so the sender must keep the font alive while the view uses it. The
    // low word of lParam asks for a redraw at once.
    case WM_SETFONT:
      ::SetWindowLongPtrW(hwnd, 0, static_cast<LONG_PTR>(wp));
      if (LOWORD(lp)) ::InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT: return ::GetWindowLongPtrW(hwnd, 0);
    case WM_SIZE: ::InvalidateRect(hwnd, nullptr, FALSE); return 0;
    default: break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

// The static's initialiser runs once, however many views are made; registering the same class name
// again would fail.
void register_track_class() {
  static const bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = track_proc;
    wc.cbWndExtra = sizeof(LONG_PTR);  // the font
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = track_class;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)done;
}

}  // namespace

// GetDpiForWindow is looked up at run time because older Windows lacks it, and a direct import
// would keep the program from starting there. Without it, or without a window, the screen's DC
// gives the value.
UINT dpi_of(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && hwnd) return get_dpi(hwnd);
  HDC dc = ::GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(::GetDeviceCaps(dc, LOGPIXELSY));
  ::ReleaseDC(nullptr, dc);
  return dpi;
}

HFONT message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto for_dpi = reinterpret_cast<ForDpiFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  if (for_dpi && for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), 96);
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // The stock font is copied into a new one, so the caller owns and deletes the result here as in
  // the cases above.
  LOGFONTW plain{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof plain, &plain);
  return ::CreateFontIndirectW(&plain);
}

// The square takes the smaller of the width and the height above the caption, less a margin that
// leaves room for the frame and the end's ring. At 96 dpi, an area of 200 by 150 at the origin
// with a caption height of 17 gives a side of min(200, 133) - 12 = 121, with left at 39 and top at
// 6. An area too small for the margin gives side 0.
RECT sketch_square(HDC dc, const RECT& area, HFONT font, UINT dpi) {
  const int caption_height = text_height(dc, font) + 2;
  const int width = area.right - area.left, height = area.bottom - area.top;
  const int side = std::max(0, std::min(width, height - caption_height) - scaled(12, dpi));
  const int left = area.left + (width - side) / 2, top = area.top + scaled(6, dpi);
  return RECT{left, top, left + side, top + side};
}

// Coordinates are fractions of the side, with y growing upwards while the screen's grows
// downwards. In a square at (39, 6) with side 121, the point (0.5, 0.25) lands at x = 99.5,
// rounded to 100, and y = 6 + 0.75 * 121 = 96.75, rounded to 97.
POINT sketch_point(const RECT& square, const TrackSketch::Point& p) {
  const double side = square.right - square.left;
  return POINT{static_cast<LONG>(std::lround(square.left + p.x * side)),
               static_cast<LONG>(std::lround(square.top + (1 - p.y) * side))};
}

void draw_sketch(HDC dc, const RECT& area, const TrackSketch& sketch, HFONT font, UINT dpi) {
  // The selections below don't keep what they replace: RestoreDC puts everything back at once. It
  // must run before the pens and the brush are deleted, as GDI does not delete a pen or brush
  // still selected into a DC.
  const int saved = ::SaveDC(dc);
  if (font) ::SelectObject(dc, font);
  // What the drawing shows, below it.
  const int caption_height = text_height(dc, font) + 2;
  RECT caption{area.left, area.bottom - caption_height, area.right, area.bottom};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(80, 80, 80));
  const std::wstring said = widen(sketch.caption());
  ::DrawTextW(dc, said.c_str(), static_cast<int>(said.size()), &caption,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // A square, so that the track keeps its shape.
  const RECT square = sketch_square(dc, area, font, dpi);
  const int side = square.right - square.left;
  HPEN frame = ::CreatePen(PS_SOLID, 1, RGB(210, 210, 210));
  ::SelectObject(dc, frame);
  ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  // GDI leaves out the right and bottom edges of the bounds it is given, hence the + 1 here and
  // for the ellipses, which keeps them symmetrical.
  const int gap = scaled(3, dpi);
  ::Rectangle(dc, square.left - gap, square.top - gap, square.right + gap + 1, square.bottom + gap + 1);
  // Three quarters of the ring's pen, in whole pixels: 1 at 96 dpi, 2 at 144, 3 at 192.
  HPEN line = ::CreatePen(PS_SOLID, std::max(1, scaled(2, dpi) * 3 / 4), track_colour);
  HPEN ring = ::CreatePen(PS_SOLID, scaled(2, dpi), end_colour);
  HBRUSH dot = ::CreateSolidBrush(start_colour);
  if (!sketch.empty() && side > 0) {
    std::vector<POINT> points;
    points.reserve(sketch.points.size());
    for (const TrackSketch::Point& p : sketch.points) points.push_back(sketch_point(square, p));
    ::SelectObject(dc, line);
    // A single point has no line, only its dot and ring.
    if (points.size() > 1) ::Polyline(dc, points.data(), static_cast<int>(points.size()));
    // The start a green dot, the end a red ring: a track that ends where
    // it began shows both.
    const POINT start = points.front(), end = points.back();
    const int r = scaled(4, dpi), ring_r = scaled(6, dpi);
    ::SelectObject(dc, ::GetStockObject(NULL_PEN));
    ::SelectObject(dc, dot);
    ::Ellipse(dc, start.x - r, start.y - r, start.x + r + 1, start.y + r + 1);
    ::SelectObject(dc, ring);
    ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    ::Ellipse(dc, end.x - ring_r, end.y - ring_r, end.x + ring_r + 1, end.y + ring_r + 1);
  }
  ::RestoreDC(dc, saved);
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(frame), static_cast<HGDIOBJ>(line), static_cast<HGDIOBJ>(ring), static_cast<HGDIOBJ>(dot)})
    ::DeleteObject(o);
}

// The 10 by 10 size is a placeholder until the caller places the view. It stays hidden unless
// `style` has WS_VISIBLE.
HWND create_track_view(HWND parent, int id, DWORD style, const TrackSketch* sketch) {
  register_track_class();
  HWND view =
      ::CreateWindowExW(0, track_class, L"", WS_CHILD | style, 0, 0, 10, 10, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sketch));
  return view;
}

// The view reads the sketch through this pointer at each paint, so call this again when the
// contents change too, or the picture and the spoken text stay old. Null shows an empty sketch.
void show_sketch(HWND view, const TrackSketch* sketch) {
  ::SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sketch));
  // What a screen reader says of it.
  ::SetWindowTextW(view, widen("The track: " + (sketch ? *sketch : TrackSketch()).caption()).c_str());
  ::InvalidateRect(view, nullptr, FALSE);
}

// Replaces all columns and rows, with redrawing off meanwhile so that the list does not repaint
// for each insertion. Without fields it ends up empty, whatever `rows` holds.
void show_first_rows(HWND list, const std::vector<std::string>& fields,
                     const std::vector<std::vector<std::string>>& rows) {
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
  // From the last column to the first, so that the indices still to be deleted don't shift.
  for (int n = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0; n > 0; --n)
    ::SendMessageW(list, LVM_DELETECOLUMN, static_cast<WPARAM>(n - 1), 0);
  if (!fields.empty()) {
    // Each column as wide as its name or its widest value, within bounds;
    // measured for the first columns only, the others as wide as the last.
    HDC dc = ::GetDC(list);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE m{};
    ::GetTextExtentPoint32W(dc, L"0000", 4, &m);
    // If "0000" is 28 pixels wide, a text of 100 gets a column of 128, one of 10 gets the least,
    // 56, and one of 400 is cut to 336.
    const int pad = m.cx, narrowest = m.cx * 2, widest = m.cx * 12;
    constexpr std::size_t measured = 200;
    const auto width_of = [&](std::size_t column) {
      int w = narrowest;
      const auto grow = [&](const std::string& text) {
        const std::wstring t = widen(text);
        SIZE s{};
        ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &s);
        w = std::max(w, static_cast<int>(s.cx) + pad);
      };
      grow(fields[column]);
      for (const auto& row : rows)
        if (column < row.size()) grow(row[column]);
      return std::min(w, widest);
    };
    LVCOLUMNW number{};
    number.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    number.fmt = LVCFMT_RIGHT;
    number.pszText = const_cast<wchar_t*>(L"");
    number.cx = narrowest;
    ::SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&number));
    int width = narrowest;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::wstring name = widen(fields[i]);
      // Measuring a column goes through every row, so past the limit `width` keeps its last value:
      // column 250 is as wide as column 199.
      if (i < measured) width = width_of(i);
      LVCOLUMNW c{};
      c.mask = LVCF_TEXT | LVCF_WIDTH;
      c.pszText = name.data();
      c.cx = width;
      ::SendMessageW(list, LVM_INSERTCOLUMNW, i + 1, reinterpret_cast<LPARAM>(&c));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(list, dc);
  }
  for (std::size_t r = 0; r < rows.size() && !fields.empty(); ++r) {
    std::wstring number = std::to_wstring(r + 1);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(r);
    item.pszText = number.data();
    ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Subitem 0 holds the row number, so field c goes to c + 1. A short row leaves its last cells
    // blank; values beyond the last field have no column and are dropped.
    for (std::size_t c = 0; c < rows[r].size() && c < fields.size(); ++c) {
      std::wstring value = widen(rows[r][c]);
      LVITEMW sub{};
      sub.iSubItem = static_cast<int>(c + 1);
      sub.pszText = value.data();
      ::SendMessageW(list, LVM_SETITEMTEXTW, r, reinterpret_cast<LPARAM>(&sub));
    }
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

}  // namespace gridpin
