#include "win32_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "gridpin/paths.h"
#include "gridpin/typed_path.h"
#include "gridpin/wide_text.h"
#include "gridpin/window_layout.h"
#include "gridpin/window_texts.h"
#include "win32_look.h"

namespace gridpin {

namespace {

constexpr wchar_t window_class[] = L"gridpin.Window";
constexpr wchar_t progress_class[] = L"gridpin.Progress";
// Posted to the window: work that waits until the current notification is
// over (a dialog must not open inside a control's own handling).
constexpr UINT confirm_path_message = WM_APP + 1;
constexpr UINT open_colour_message = WM_APP + 2;
constexpr UINT choose_file_message = WM_APP + 3;
constexpr int id_progress_bar = 10, id_progress_label = 11;
constexpr UINT_PTR progress_timer = 1;
// The About box's entry in the window's system menu.
constexpr UINT about_command = 0x0010;

// The controls under their layout names, each with its kind, caption and
// style; a label is made just before the control it names, so that its
// Alt letter moves there. They are made in the Tab order of the layout.
struct Design {
  int id;
  std::string_view name;
  const wchar_t* kind;
  const wchar_t* caption;
  DWORD style;
  int label = 0;
};
constexpr DWORD tab = WS_TABSTOP | WS_GROUP;
constexpr DWORD dropdown = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | tab;
using W = Win32Window;
constexpr Design design[] = {
    {W::id_Text1, "Text1", L"EDIT", L"", ES_AUTOHSCROLL | tab},
    {W::id_browse_csv, "browse_csv", L"BUTTON", L"...", BS_PUSHBUTTON | tab},
    {W::id_Label1, "Label1", L"STATIC", L"&Latitude:", SS_LEFT},
    {W::id_LAT_COL, "LAT_COL", L"COMBOBOX", L"", dropdown, W::id_Label1},
    {W::id_Label2, "Label2", L"STATIC", L"L&ongitude:", SS_LEFT},
    {W::id_LON_COL, "LON_COL", L"COMBOBOX", L"", dropdown, W::id_Label2},
    {W::id_Label3, "Label3", L"STATIC", L"&Elevation:", SS_LEFT},
    {W::id_ELEV_COL, "ELEV_COL", L"COMBOBOX", L"", dropdown, W::id_Label3},
    {W::id_Label4, "Label4", L"STATIC", L"&Name:", SS_LEFT},
    {W::id_NAME_COL, "NAME_COL", L"COMBOBOX", L"", dropdown, W::id_Label4},
    {W::id_Label6, "Label6", L"STATIC", L"&Icon:", SS_LEFT},
    {W::id_ICON_COL, "ICON_COL", L"COMBOBOX", L"", dropdown, W::id_Label6},
    {W::id_Label7, "Label7", L"STATIC", L"Line &Colour:", SS_LEFT},
    {W::id_LINE_COL, "LINE_COL", L"COMBOBOX", L"", CBS_DROPDOWN | tab, W::id_Label7},
    {W::id_Label8, "Label8", L"STATIC", L"Line &Width:", SS_LEFT},
    {W::id_LINE_WID, "LINE_WID", L"COMBOBOX", L"", dropdown, W::id_Label8},
    // One stop for the three: the arrow keys move within the group.
    {W::id_type_point, "type_point", L"BUTTON", L"Individual &Points", BS_AUTORADIOBUTTON | tab},
    {W::id_type_line, "type_line", L"BUTTON", L"Line&string", BS_AUTORADIOBUTTON},
    {W::id_type_both, "type_both", L"BUTTON", L"&Both (Linestring/POI's)", BS_AUTORADIOBUTTON},
    {W::id_opt_tess, "opt_tess", L"BUTTON", L"&Follow ground (ie ignore elevation)", BS_AUTOCHECKBOX | tab},
    {W::id_Label5, "Label5", L"STATIC", L"&Description:", SS_LEFT},
    {W::id_FIELDS, "FIELDS", L"LISTBOX", L"", LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | tab,
     W::id_Label5},
    // In the strip between the description list and Convert, which no
    // control takes: the output's form is seen before Convert is pressed.
    {W::id_output_options, "output_options", L"BUTTON", L"O&utput: KML 2.0", BS_PUSHBUTTON | BS_FLAT | tab},
    {W::id_Command1, "Command1", L"BUTTON", L"Convert", BS_DEFPUSHBUTTON | tab},
};

const Design* design_of(std::string_view name) {
  for (const Design& d : design)
    if (d.name == name) return &d;
  return nullptr;
}

// The layout was drawn around an 8 point font of 6 by 13 pixels at 96
// pixels per inch (15 twips a pixel): positions grow with the dialog
// font's own units, so captions fit whatever the font and the screen.
struct Units {
  int x = 6, y = 13;
  int px(int twips) const { return ::MulDiv(twips, x, 90); }
  int py(int twips) const { return ::MulDiv(twips, y, 195); }
};

Units units_of(HWND hwnd, HFONT font) {
  Units u;
  HDC dc = ::GetDC(hwnd);
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW tm{};
  SIZE size{};
  constexpr std::wstring_view letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (::GetTextMetricsW(dc, &tm) &&
      ::GetTextExtentPoint32W(dc, letters.data(), static_cast<int>(letters.size()), &size)) {
    u.x = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
    u.y = std::max(1, static_cast<int>(tm.tmHeight));
  }
  // A caption wider than its box in this font grows the whole layout, in
  // the design's proportions, until it fits: the boxes were sized for the
  // design's font.
  const int measured = u.x;
  for (const Design& d : design) {
    const std::wstring_view kind = d.kind;
    const bool check = kind == L"BUTTON" && (d.style & (BS_AUTORADIOBUTTON | BS_AUTOCHECKBOX));
    if (kind != L"STATIC" && !check) continue;
    std::wstring caption;
    for (const wchar_t* c = d.caption; *c; ++c)
      if (*c != L'&') caption += *c;
    SIZE text{};
    if (!::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text)) continue;
    const int room = text.cx + (check ? ::GetSystemMetrics(SM_CXMENUCHECK) + 6 : 2);
    const ControlPlace at = *place_of(d.name);
    while (u.px(at.width) < room) ++u.x;
  }
  u.y = ::MulDiv(u.y, u.x, measured);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return u;
}

std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The edit field inside a drop-down box.
HWND edit_of(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return ::GetComboBoxInfo(combo, &info) ? info.hwndItem : nullptr;
}

bool is_box(int id) {
  return id == Win32Window::id_LAT_COL || id == Win32Window::id_LON_COL || id == Win32Window::id_ELEV_COL ||
         id == Win32Window::id_NAME_COL || id == Win32Window::id_ICON_COL || id == Win32Window::id_LINE_WID;
}

Box box_for(int id) {
  switch (id) {
    case Win32Window::id_LAT_COL: return Box::LAT_COL;
    case Win32Window::id_LON_COL: return Box::LON_COL;
    case Win32Window::id_ELEV_COL: return Box::ELEV_COL;
    case Win32Window::id_NAME_COL: return Box::NAME_COL;
    case Win32Window::id_ICON_COL: return Box::ICON_COL;
    default: return Box::LINE_WID;
  }
}

void register_classes(HINSTANCE instance) {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                             ::GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.lpszClassName = window_class;
  ::RegisterClassExW(&wc);
  wc.lpszClassName = progress_class;
  ::RegisterClassExW(&wc);
}

// A whole number of a remembered text, and what follows it.
bool read_number(std::string_view& text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ',') text.remove_prefix(1);
  return true;
}

void set_tip(HWND tooltip, HWND owner, HWND control, const std::wstring& text) {
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

// A menu entry's text shows "&" as itself.
std::wstring menu_text(std::string_view text) {
  std::wstring shown;
  for (wchar_t c : widen(text)) {
    if (c == L'&') shown += L'&';
    shown += c;
  }
  return shown;
}

}  // namespace

Win32Window::Win32Window(Dialogs& dialogs, WindowOptions options, int show)
    : dialogs_(dialogs), options_(std::move(options)) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES |
                                                     ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
  ::InitCommonControlsEx(&controls);
  register_classes(instance);
  // It opens at the layout's size and may grow: the lists and the panel
  // take the room.
  constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, window_class, L"", style, CW_USEDEFAULT,
                            CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::window_proc));
  dpi_ = dpi_of(hwnd_);
  create_controls();
  lay_out();
  // The About box from the window's own menu, as Windows programs have it.
  if (HMENU system = ::GetSystemMenu(hwnd_, FALSE)) {
    ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system, MF_STRING, about_command, L"&About gridpin\u2026");
  }

  // The model reads the settings and says what every control shows.
  model_ = std::make_unique<WindowModel>(dialogs_, static_cast<WindowView&>(*this), options_);
  model_->Form_Load();
  std::wstring help = widen(help_text());
  ::SetWindowTextW(control(id_Text2), help.c_str());
  place_remembered(show);
  ::UpdateWindow(hwnd_);
  ::SetFocus(control(id_Command1));
}

Win32Window::~Win32Window() {
  if (hwnd_ && ::IsWindow(hwnd_)) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(italic_), static_cast<HGDIOBJ>(colour_brush_)})
    if (o) ::DeleteObject(o);
}

void Win32Window::create_controls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const auto make = [&](const Design& d) {
    const DWORD ex =
        std::wstring_view(d.kind) == L"EDIT" || std::wstring_view(d.kind) == L"LISTBOX" ? WS_EX_CLIENTEDGE : 0;
    HWND h = ::CreateWindowExW(ex, d.kind, d.caption, WS_CHILD | WS_VISIBLE | d.style, 0, 0, 10, 10, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(d.id)), instance, nullptr);
    ::SetWindowSubclass(h, &Win32Window::control_proc, static_cast<UINT_PTR>(d.id), reinterpret_cast<DWORD_PTR>(this));
  };
  // In the layout's Tab order, each label first, the other two option
  // buttons after the first.
  for (std::string_view name : tab_order) {
    const Design& d = *design_of(name);
    for (const Design& l : design)
      if (l.id == d.label) make(l);
    make(d);
    if (name == "type_point") {
      make(*design_of("type_line"));
      make(*design_of("type_both"));
    }
  }
  // The panel in the help text's place: the help, the drawing of the track
  // and the first rows, one at a time, none of them a Tab stop. The pages
  // come first, so that they lie above the tabs.
  HWND help = ::CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
      0, 0, 10, 10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_Text2)), instance, nullptr);
  ::SetWindowSubclass(help, &Win32Window::control_proc, id_Text2, reinterpret_cast<DWORD_PTR>(this));
  create_track_view(hwnd_, id_track, 0, nullptr);
  HWND rows = ::CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
      0, 0, 10, 10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_first_rows)), instance, nullptr);
  ::SendMessageW(rows, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
  HWND panel =
      ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_FOCUSNEVER, 0, 0, 10, 10,
                        hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_panel)), instance, nullptr);
  // Alt+H, Alt+T, Alt+R choose them (translate).
  const wchar_t* const pages[] = {L"&Help", L"&Track", L"First &rows"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(pages[i]);
    ::SendMessageW(panel, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }

  // The colour's box shows the colour's text; only the picker changes it.
  if (HWND edit = edit_of(control(id_LINE_COL))) {
    ::SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    ::SetWindowSubclass(edit, &Win32Window::control_proc, id_LINE_COL, reinterpret_cast<DWORD_PTR>(this));
  }
  // Only digits can be typed into the width's box: a key that is no digit
  // changes nothing, and the model keeps the widths of the list.
  if (HWND edit = edit_of(control(id_LINE_WID)))
    ::SetWindowLongPtrW(edit, GWL_STYLE, ::GetWindowLongPtrW(edit, GWL_STYLE) | ES_NUMBER);
  ::SendMessageW(control(id_type_point), BM_SETCHECK, BST_CHECKED, 0);
  ::EnableWindow(control(id_opt_tess), FALSE);
  // The prompt is the empty path box's cue, never part of the path.
  ::SendMessageW(control(id_Text1), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(widen(prompt_text).c_str()));

  tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  const std::pair<int, const wchar_t*> tips[] = {
      {id_Text1, L""},
      {id_browse_csv, L"Choose a CSV file (Ctrl+O); right-click or Alt+Down: recent files"},
      {id_opt_tess, L""},
      {id_output_options, L"The form of the output, its trips and colours, the precision limit (Alt+U)"}};
  for (const auto& [id, tip] : tips) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(control(id));
    ti.lpszText = const_cast<wchar_t*>(tip);
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

void Win32Window::lay_out() {
  for (HFONT* f : {&font_, &italic_})
    if (*f) ::DeleteObject(*f);
  font_ = message_font(dpi_);
  LOGFONTW slanted{};
  ::GetObjectW(font_, sizeof slanted, &slanted);
  slanted.lfItalic = TRUE;
  italic_ = ::CreateFontIndirectW(&slanted);
  const Units u = units_of(hwnd_, font_);
  unit_x_ = u.x;
  unit_y_ = u.y;
  for (HWND h = ::GetWindow(hwnd_, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (model_) redraw(part::note);
  RECT frame{0, 0, u.px(layout_width), u.py(layout_height)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&frame, style, FALSE, ex);
  smallest_ = SIZE{frame.right - frame.left, frame.bottom - frame.top};
  RECT now{};
  ::GetWindowRect(hwnd_, &now);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, std::max(smallest_.cx, now.right - now.left),
                 std::max(smallest_.cy, now.bottom - now.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  place_controls();
}

void Win32Window::place_controls() {
  const Units u{unit_x_, unit_y_};
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const int dx = client.right - u.px(layout_width), dy = client.bottom - u.py(layout_height);
  const auto placed = [&](std::string_view name) {
    const ControlPlace at = *place_of(name);
    return grown_place(ControlPlace{name, u.px(at.left), u.py(at.top), u.px(at.width), u.py(at.height)}, dx, dy);
  };
  HDWP moves = ::BeginDeferWindowPos(static_cast<int>(std::size(design)) + 4);
  const auto move = [&](HWND h, int left, int top, int width, int height) {
    // Each control drawn afresh where it lands: the pixels a move would
    // carry along are those of where it was, and of what it overlapped.
    if (moves)
      moves =
          ::DeferWindowPos(moves, h, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  };
  for (const Design& d : design) {
    const ControlPlace at = placed(d.name);
    // A drop-down box's height is its field with the list below it; a
    // label's is its one line, so that it does not reach over the control
    // below it (the description list starts within the height of its
    // label).
    const std::wstring_view kind = d.kind;
    const int height = kind == L"COMBOBOX" ? at.height * 10
                       : kind == L"STATIC" ? std::min(at.height, u.y + 2)
                                           : at.height;
    move(control(d.id), at.left, at.top, at.width, height);
  }
  const ControlPlace panel = placed("Text2");
  move(control(id_panel), panel.left, panel.top, panel.width, panel.height);
  // The pages fill the tabs' display area.
  RECT page{panel.left, panel.top, panel.left + panel.width, panel.top + panel.height};
  ::SendMessageW(control(id_panel), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  for (int id : {id_Text2, id_track, id_first_rows})
    move(control(id), page.left, page.top, page.right - page.left, page.bottom - page.top);
  if (moves) ::EndDeferWindowPos(moves);
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Win32Window::place_remembered(int show) {
  // Where the window was last time, when that is on a screen still.
  const Preferences* p = model_->preferences();
  const std::optional<std::string> where = p ? p->read("window") : std::nullopt;
  int left = 0, top = 0, right = 0, bottom = 0, maximized = 0;
  std::string_view text = where ? std::string_view(*where) : std::string_view();
  if (where && read_number(text, left) && read_number(text, top) && read_number(text, right) &&
      read_number(text, bottom) && read_number(text, maximized) && text.empty()) {
    RECT r{left, top, std::max(right, left + static_cast<int>(smallest_.cx)),
           std::max(bottom, top + static_cast<int>(smallest_.cy))};
    if (::MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) {
      WINDOWPLACEMENT wp{};
      wp.length = sizeof wp;
      wp.showCmd = SW_HIDE;
      wp.rcNormalPosition = r;
      ::SetWindowPlacement(hwnd_, &wp);
      ::ShowWindow(hwnd_, maximized ? SW_SHOWMAXIMIZED : show);
      return;
    }
  }
  ::ShowWindow(hwnd_, show);
}

void Win32Window::remember_place() {
  Preferences* p = model_->preferences();
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!p || !::GetWindowPlacement(hwnd_, &wp)) return;
  const RECT& r = wp.rcNormalPosition;
  p->write("window", std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                         std::to_string(r.bottom) + "," + (::IsZoomed(hwnd_) ? "1" : "0"));
}

HWND Win32Window::box(Box which) const {
  switch (which) {
    case Box::LAT_COL: return control(id_LAT_COL);
    case Box::LON_COL: return control(id_LON_COL);
    case Box::ELEV_COL: return control(id_ELEV_COL);
    case Box::NAME_COL: return control(id_NAME_COL);
    case Box::ICON_COL: return control(id_ICON_COL);
    case Box::LINE_WID: return control(id_LINE_WID);
  }
  return nullptr;
}

bool Win32Window::choose_csv(const std::string& path) { return model_->choose_csv(path); }

void Win32Window::choose_csv_when_shown(const std::string& path) {
  pending_path_ = path;
  ::PostMessageW(hwnd_, choose_file_message, 0, 0);
}

Win32Window::Page Win32Window::page() const {
  return static_cast<Page>(::SendMessageW(control(id_panel), TCM_GETCURSEL, 0, 0));
}

void Win32Window::show_page(Page page) {
  ::SendMessageW(control(id_panel), TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  // The first rows are put in their list when they are first looked at: a
  // header of many thousands of fields makes as many columns, which takes
  // its time, and a file is often converted without a look at them.
  if (page == page_first_rows && rows_stale_) {
    rows_stale_ = false;
    show_first_rows(control(id_first_rows), model_->fields(), model_->rows());
  }
  const std::pair<int, Page> pages[] = {
      {id_Text2, page_help}, {id_track, page_track}, {id_first_rows, page_first_rows}};
  for (const auto& [id, p] : pages) ::ShowWindow(control(id), p == page ? SW_SHOWNA : SW_HIDE);
}

void Win32Window::fill_lists() {
  const WindowModel& m = *model_;
  // Each list drawn once, however wide the header: a list told of its
  // entries one at a time draws itself again for each.
  std::vector<std::wstring> names;
  names.reserve(m.fields().size());
  std::size_t bytes = 0;
  for (const std::string& field : m.fields()) {
    names.push_back(widen(field));
    bytes += (names.back().size() + 1) * sizeof(wchar_t);
  }
  for (Box which : choice_boxes) {
    HWND b = box(which);
    const auto count = static_cast<std::size_t>(m.entry_count(which));
    ::SendMessageW(b, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(b, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(b, CB_INITSTORAGE, count, static_cast<LPARAM>(bytes + 32));
    for (std::size_t i = 0; i < count; ++i) {
      const std::wstring entry =
          i < names.size() && which != Box::LINE_WID ? names[i] : widen(m.entry(which, static_cast<position_t>(i)));
      ::SendMessageW(b, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    ::SendMessageW(b, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(b, nullptr, TRUE);
  }
  // The icon list drops down long, so that its "<Browse>" entry after the
  // fields is in sight for any ordinary header.
  ::SendMessageW(box(Box::ICON_COL), CB_SETMINVISIBLE,
                 static_cast<WPARAM>(std::clamp<position_t>(m.entry_count(Box::ICON_COL), 16, 60)), 0);
  HWND list = control(id_FIELDS);
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  ::SendMessageW(list, LB_INITSTORAGE, names.size(), static_cast<LPARAM>(bytes));
  for (const std::wstring& field : names)
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(field.c_str()));
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void Win32Window::redraw(unsigned parts) {
  const bool was_showing = showing_;
  showing_ = true;
  const WindowModel& m = *model_;
  if (parts & part::path) {
    ::SetWindowTextW(control(id_Text1), widen(m.path_text()).c_str());
    set_tip(tooltip_, hwnd_, control(id_Text1), widen(m.path_tooltip()));
    ::SetWindowTextW(hwnd_, widen(m.caption()).c_str());
  }
  if (parts & part::lists) fill_lists();
  if (parts & part::boxes) {
    // Only what differs, so that a box being typed in keeps its cursor.
    for (Box which : choice_boxes) {
      HWND b = box(which);
      if (::SendMessageW(b, CB_GETCURSEL, 0, 0) != m.index(which))
        ::SendMessageW(b, CB_SETCURSEL, static_cast<WPARAM>(m.index(which)), 0);
      const std::wstring text = widen(m.text(which));
      if (text_of(b) != text) ::SetWindowTextW(b, text.c_str());
    }
  }
  if (parts & part::fields) show_fields();
  if (parts & part::type) {
    const int chosen = m.type() == OutputType::both   ? id_type_both
                       : m.type() == OutputType::line ? id_type_line
                                                      : id_type_point;
    ::CheckRadioButton(hwnd_, id_type_point, id_type_both, chosen);
    ::SendMessageW(control(id_opt_tess), BM_SETCHECK, m.opt_tess() ? BST_CHECKED : BST_UNCHECKED, 0);
    const std::pair<int, Control> controls[] = {{id_opt_tess, Control::opt_tess}, {id_ICON_COL, Control::ICON_COL},
                                                {id_Label6, Control::Label6},     {id_LINE_COL, Control::LINE_COL},
                                                {id_LINE_WID, Control::LINE_WID}, {id_Label7, Control::Label7},
                                                {id_Label8, Control::Label8}};
    for (const auto& [id, c] : controls) ::EnableWindow(control(id), m.enabled(c) && !progress_);
  }
  if (parts & part::colour) {
    colour_ = static_cast<COLORREF>(m.line_colour_screen()) & 0xFFFFFF;
    if (colour_brush_) ::DeleteObject(colour_brush_);
    colour_brush_ = ::CreateSolidBrush(colour_);
    ::SetWindowTextW(control(id_LINE_COL), widen(m.line_color()).c_str());
    ::InvalidateRect(control(id_LINE_COL), nullptr, TRUE);
    if (HWND edit = edit_of(control(id_LINE_COL))) ::InvalidateRect(edit, nullptr, TRUE);
  }
  if (parts & part::form) show_output_choice();
  if (parts & part::look) {
    show_sketch(control(id_track), &m.sketch());
    rows_stale_ = true;
    // Once a file is read its track says more than the help.
    show_page(m.fields().empty() ? page_help : page_track);
  }
  if (parts & part::note) {
    // Drawn apart while it holds, so that it is seen without hovering.
    const std::wstring note = widen(m.follow_ground());
    set_tip(tooltip_, hwnd_, control(id_opt_tess), note);
    ::SendMessageW(control(id_opt_tess), WM_SETFONT, reinterpret_cast<WPARAM>(note.empty() ? font_ : italic_), TRUE);
  }
  showing_ = was_showing;
}

void Win32Window::show_output_choice() {
  // "Output" with its Alt key's letter: Alt+U.
  std::wstring choice = widen(model_->output_choice());
  if (choice.rfind(L"Output", 0) == 0) choice.insert(1, L"&");
  ::SetWindowTextW(control(id_output_options), choice.c_str());
}

void Win32Window::show_fields() {
  // The selection in a few steps: all at once, or each run of selected
  // entries as one range.
  HWND list = control(id_FIELDS);
  const std::vector<bool>& described = model_->described();
  const auto n = std::min(static_cast<std::size_t>(::SendMessageW(list, LB_GETCOUNT, 0, 0)), described.size());
  const bool all =
      std::all_of(described.begin(), described.begin() + static_cast<std::ptrdiff_t>(n), [](bool on) { return on; });
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_SETSEL, all && n > 0 ? TRUE : FALSE, -1);
  for (std::size_t i = 0; i < n && !all;) {
    if (!described[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < n && described[end + 1]) ++end;
    ::SendMessageW(list, LB_SELITEMRANGEEX, i, static_cast<LPARAM>(end));
    i = end + 1;
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
}

void Win32Window::read_fields_selection() {
  HWND list = control(id_FIELDS);
  const std::vector<bool> before = model_->described();
  const auto selected = static_cast<int>(::SendMessageW(list, LB_GETSELCOUNT, 0, 0));
  std::vector<int> at(static_cast<std::size_t>(std::max(0, selected)));
  if (selected > 0) ::SendMessageW(list, LB_GETSELITEMS, at.size(), reinterpret_cast<LPARAM>(at.data()));
  std::vector<bool> now(before.size(), false);
  for (int i : at)
    if (i >= 0 && static_cast<std::size_t>(i) < now.size()) now[static_cast<std::size_t>(i)] = true;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (now[i] != before[i]) model_->set_described(static_cast<position_t>(i), now[i]);
}

void Win32Window::output_options_menu() {
  const WindowModel& m = *model_;
  enum : UINT {
    form20 = 1,
    form22,
    times,
    kmz,
    one_path,
    gap_30m,
    gap_2h,
    each_day,
    colour_none,
    colour_speed,
    colour_elevation,
    colour_trip,
    facts,
    simplify,
    hdop,
    interval
  };
  const auto entry = [](HMENU menu, UINT id, const wchar_t* text, bool checked, bool enabled = true) {
    ::AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0) | (enabled ? 0 : MF_GRAYED), id, text);
  };
  const auto radio = [](HMENU menu, UINT first, UINT last, UINT chosen) {
    if (chosen) ::CheckMenuRadioItem(menu, first, last, chosen, MF_BYCOMMAND);
  };
  HMENU menu = ::CreatePopupMenu();
  entry(menu, form20, L"KML 2.0 (Google Earth, as always)", false);
  entry(menu, form22, L"KML 2.2 (fields as data, time stamps)", false);
  radio(menu, form20, form22, m.kml_form() == KmlForm::kml22 ? form22 : form20);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  entry(menu, times, L"Time stamps from the date and time fields", m.time_stamps(), m.time_stamps_available());
  entry(menu, kmz, L"KMZ archive (with a picked icon)", m.kmz());
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // A submenu of choices whose ids follow each other, `chosen` ticked.
  struct Choice {
    UINT id;
    const wchar_t* text;
  };
  const auto choices = [&](const wchar_t* title, std::initializer_list<Choice> items, UINT chosen) {
    HMENU sub = ::CreatePopupMenu();
    for (const Choice& c : items) entry(sub, c.id, c.text, false);
    radio(sub, items.begin()->id, std::prev(items.end())->id, chosen);
    ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), title);
  };
  // A rule of setup.ini's own (a gap of 45 minutes, a distance) shows no
  // entry ticked: picking one replaces it.
  const TrackChoices& t = m.track();
  choices(L"Trips",
          {{one_path, L"One path through all records"},
           {gap_30m, L"A new trip after 30 minutes without a record"},
           {gap_2h, L"A new trip after 2 hours without a record"},
           {each_day, L"A new trip each day"}},
          t.split_gap <= 0 && !t.split_day && t.split_distance <= 0 ? one_path
          : t.split_gap == 1800 && !t.split_day                     ? gap_30m
          : t.split_gap == 7200 && !t.split_day                     ? gap_2h
          : t.split_day && t.split_gap <= 0                         ? each_day
                                                                    : UINT{0});
  choices(L"Path colours",
          {{colour_none, L"The line colour"},
           {colour_speed, L"By speed"},
           {colour_elevation, L"By elevation"},
           {colour_trip, L"A colour for each trip"}},
          t.colour_by == ColourBy::speed       ? colour_speed
          : t.colour_by == ColourBy::elevation ? colour_elevation
          : t.colour_by == ColourBy::trip      ? colour_trip
                                               : colour_none);
  entry(menu, facts, L"Facts of each trip (distance, times, speeds, climb)", t.facts);
  entry(menu, simplify, L"Simplify the path (within 5 m)", t.simplify > 0);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, hdop, menu_text(m.hdop_choice()).c_str());
  ::AppendMenuW(menu, MF_STRING, interval, menu_text(m.interval_choice()).c_str());
  RECT r{};
  ::GetWindowRect(control(id_output_options), &r);
  const UINT picked = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0, hwnd_, nullptr));
  ::DestroyMenu(menu);  // and the submenus in it
  // Each trip choice changes one thing of what the model holds.
  TrackChoices changed = m.track();
  switch (picked) {
    case form20: model_->set_kml_form(KmlForm::kml20); return;
    case form22: model_->set_kml_form(KmlForm::kml22); return;
    case times: model_->set_time_stamps(!m.time_stamps()); return;
    case kmz: model_->set_kmz(!m.kmz()); return;
    // The menu has closed: the box asking is the only one up.
    case hdop: model_->choose_hdop_max(); return;
    case interval: model_->choose_poi_interval(); return;
    case one_path: changed.split_gap = 0, changed.split_day = false, changed.split_distance = 0; break;
    case gap_30m: changed.split_gap = 1800, changed.split_day = false; break;
    case gap_2h: changed.split_gap = 7200, changed.split_day = false; break;
    case each_day: changed.split_gap = 0, changed.split_day = true; break;
    case colour_none: changed.colour_by = ColourBy::none; break;
    case colour_speed: changed.colour_by = ColourBy::speed; break;
    case colour_elevation: changed.colour_by = ColourBy::elevation; break;
    case colour_trip: changed.colour_by = ColourBy::trip; break;
    case facts: changed.facts = !changed.facts; break;
    case simplify: changed.simplify = changed.simplify > 0 ? 0 : 5; break;
    default: return;
  }
  model_->set_track(changed);
}

void Win32Window::recent_menu() {
  const std::vector<std::string>& recent = model_->recent_files();
  constexpr UINT choose = 1, first = 100;
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, choose, L"Choose a CSV file\u2026\tCtrl+O");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  if (recent.empty()) ::AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, L"No recent files");
  // Each under its name, its folder beside it.
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const std::wstring entry = L"&" + std::to_wstring(i + 1) + L" " + menu_text(name_part(recent[i])) + L"\t" +
                               menu_text(native_path(folder_of(recent[i])));
    ::AppendMenuW(menu, MF_STRING, first + static_cast<UINT>(i), entry.c_str());
  }
  RECT r{};
  ::GetWindowRect(control(id_browse_csv), &r);
  const UINT picked = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_TOPALIGN, r.right, r.bottom, 0, hwnd_, nullptr));
  ::DestroyMenu(menu);
  if (picked == choose) model_->browse_csv_Click();
  if (picked >= first && picked < first + recent.size()) model_->choose_recent(picked - first);
}

void Win32Window::on_command(int id, int code, HWND from) {
  if (showing_) return;
  if (is_box(id)) {
    const Box which = box_for(id);
    switch (code) {
      case CBN_DROPDOWN: dropped_ = true; break;
      case CBN_CLOSEUP: dropped_ = false; break;
      case CBN_SELCHANGE: {
        model_->select(which, static_cast<position_t>(::SendMessageW(from, CB_GETCURSEL, 0, 0)));
        // Stepped to with the list closed (the arrow keys, the wheel): a
        // width counts at once; "<Browse>" is passed, not chosen (Enter
        // chooses it). With the list open, the pick is the entry it closes
        // on.
        if (!dropped_ && which == Box::LINE_WID) model_->LINE_WID_Click();
        break;
      }
      case CBN_SELENDOK:
        if (dropped_) {
          if (which == Box::ICON_COL) model_->ICON_COL_Click();
          if (which == Box::LINE_WID) model_->LINE_WID_Click();
        }
        break;
      case CBN_EDITCHANGE: model_->edit(which, narrow(text_of(from))); break;
      // Text typed into a box counts once the user is done with it.
      case CBN_KILLFOCUS: model_->settle(which); break;
      default: break;
    }
    return;
  }
  switch (id) {
    case id_LINE_COL:
      if (code == CBN_DROPDOWN) ::PostMessageW(hwnd_, open_colour_message, 0, 0);
      break;
    case id_Text1:
      if (code == EN_CHANGE) model_->edit_path(narrow(text_of(from)));
      // Once the focus has moved, since reading may show a message box.
      if (code == EN_KILLFOCUS) ::PostMessageW(hwnd_, confirm_path_message, 0, 0);
      break;
    case id_browse_csv:
      if (code == BN_CLICKED) model_->browse_csv_Click();
      break;
    case id_Command1:
      if (code == BN_CLICKED) model_->Command1_Click();
      break;
    case id_type_point:
      if (code == BN_CLICKED) model_->type_point_Click();
      break;
    case id_type_line:
      if (code == BN_CLICKED) model_->type_line_Click();
      break;
    case id_type_both:
      if (code == BN_CLICKED) model_->type_both_Click();
      break;
    case id_opt_tess:
      if (code == BN_CLICKED)
        model_->set_opt_tess(::SendMessageW(control(id_opt_tess), BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case id_FIELDS:
      if (code == LBN_SELCHANGE) read_fields_selection();
      break;
    case id_output_options:
      if (code == BN_CLICKED) output_options_menu();
      break;
    // Return or Enter that no button took: Convert, as in a dialog.
    case IDOK:
      if (!model_->running()) model_->Command1_Click();
      break;
    default: break;
  }
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(msg, wp, lp);
}

LRESULT Win32Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: on_command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lp);
      if (n->idFrom == static_cast<UINT_PTR>(id_panel) && n->code == TCN_SELCHANGE)
        show_page(static_cast<Page>(::SendMessageW(control(id_panel), TCM_GETCURSEL, 0, 0)));
      break;
    }
    case DM_GETDEFID: return MAKELRESULT(id_Command1, DC_HASDEFID);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // The colour's box on its own colour, its text in black or white,
      // whichever reads better on it.
      auto* from = reinterpret_cast<HWND>(lp);
      if (colour_brush_ && (from == edit_of(control(id_LINE_COL)) || from == control(id_LINE_COL))) {
        auto* dc = reinterpret_cast<HDC>(wp);
        const int light = GetRValue(colour_) * 299 + GetGValue(colour_) * 587 + GetBValue(colour_) * 114;
        ::SetTextColor(dc, light > 128000 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        ::SetBkColor(dc, colour_);
        return reinterpret_cast<LRESULT>(colour_brush_);
      }
      break;
    }
    case WM_NEXTDLGCTL:
      // As a dialog moves the focus: to the control given (an Alt letter's
      // label on to the box it names), or to the next (previous) stop of
      // the Tab order.
      if (LOWORD(lp)) {
        focus_control(reinterpret_cast<HWND>(wp));
      } else {
        tab_to(wp != 0);
      }
      return 0;
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the window is
      // active again (after a dialog, or another program).
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND had = ::GetFocus();
        if (had && ::IsChild(hwnd_, had)) focused_ = had;
      } else if (focused_ && ::IsWindow(focused_) && ::IsWindowEnabled(focused_)) {
        ::SetFocus(focused_);
        return 0;
      }
      break;
    case WM_DROPFILES: {
      // One file is chosen as the browse button chooses it; several, or a
      // folder, are converted one after another with the same choices.
      auto* drop = reinterpret_cast<HDROP>(wp);
      std::vector<std::string> paths;
      const UINT n = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        std::wstring path(static_cast<std::size_t>(::DragQueryFileW(drop, i, nullptr, 0)) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        if (!path.empty()) paths.push_back(narrow(path));
      }
      ::DragFinish(drop);
      if (!paths.empty() && !model_->running()) model_->choose_files(paths);
      return 0;
    }
    case WM_CONTEXTMENU:
      // A right click on "..." lists the recent files.
      if (reinterpret_cast<HWND>(wp) == control(id_browse_csv) && !model_->running()) {
        recent_menu();
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == about_command) {
        if (!model_->running()) model_->show_about();
        return 0;
      }
      break;
    case WM_GETMINMAXINFO: {
      // Never smaller than the layout.
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = POINT{smallest_.cx, smallest_.cy};
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (!(pos->flags & SWP_NOSIZE) && !::IsIconic(hwnd_) && smallest_.cx > 0) {
        pos->cx = std::max(pos->cx, static_cast<int>(smallest_.cx));
        pos->cy = std::max(pos->cy, static_cast<int>(smallest_.cy));
      }
      break;
    }
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED && smallest_.cx > 0) place_controls();
      return 0;
    case confirm_path_message: {
      // A click on "..." or Convert goes on to that button, which deals
      // with the path itself; a window losing the focus to another is no
      // "done".
      HWND to = ::GetFocus();
      const bool to_button =
          (to == control(id_browse_csv) || to == control(id_Command1)) && (::GetKeyState(VK_LBUTTON) & 0x8000);
      if (to && ::IsChild(hwnd_, to) && to != control(id_Text1) && !to_button && !model_->running())
        model_->confirm_typed_path(false);
      return 0;
    }
    case open_colour_message:
      ::SendMessageW(control(id_LINE_COL), CB_SHOWDROPDOWN, FALSE, 0);
      if (!model_->running()) model_->LINE_COL_DropDown();
      return 0;
    case choose_file_message:
      if (!pending_path_.empty()) {
        const std::string path = std::move(pending_path_);
        pending_path_.clear();
        model_->choose_csv(path);
      }
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wp);
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      lay_out();
      return 0;
    }
    case WM_CLOSE:
      if (model_->close_requested()) {
        remember_place();
        ::DestroyWindow(hwnd_);
      }
      return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: break;
  }
  return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Win32Window::control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self) {
  return reinterpret_cast<Win32Window*>(self)->control_message(hwnd, msg, wp, lp, static_cast<int>(id));
}

LRESULT Win32Window::control_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int id) {
  if (id == id_FIELDS && (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP)) {
    const LRESULT r = ::DefSubclassProc(hwnd, msg, wp, lp);
    if (!model_->running()) model_->FIELDS_MouseUp(msg == WM_LBUTTONUP ? 1 : msg == WM_RBUTTONUP ? 2 : 4);
    return r;
  }
  if (id == id_LINE_COL && hwnd != control(id_LINE_COL)) {
    // A click anywhere on the colour's box, or Space in it, opens the
    // picker.
    if (msg == WM_LBUTTONDOWN || (msg == WM_KEYDOWN && wp == VK_SPACE)) {
      ::SetFocus(hwnd);
      ::PostMessageW(hwnd_, open_colour_message, 0, 0);
      return 0;
    }
    if (msg == WM_CHAR && wp == L' ') return 0;
  }
  // The help is to read, not to type over.
  if (id == id_Text2 && msg == WM_GETDLGCODE) return ::DefSubclassProc(hwnd, msg, wp, lp) & ~DLGC_WANTALLKEYS;
  if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &Win32Window::control_proc, static_cast<UINT_PTR>(id));
  return ::DefSubclassProc(hwnd, msg, wp, lp);
}

void Win32Window::focus_control(HWND to) {
  if (!to) return;
  ::SetFocus(to);
  if (::SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) ::SendMessageW(to, EM_SETSEL, 0, -1);
}

void Win32Window::tab_to(bool back) {
  // The layout's order: the path and its button, the left column top to
  // bottom, then the right one. The three option buttons are one stop, the
  // selected one.
  const int chosen = ::IsDlgButtonChecked(hwnd_, id_type_both)   ? id_type_both
                     : ::IsDlgButtonChecked(hwnd_, id_type_line) ? id_type_line
                                                                 : id_type_point;
  std::vector<HWND> stops;
  for (std::string_view name : tab_order)
    stops.push_back(name == "type_point" ? control(chosen) : control(design_of(name)->id));
  const int n = static_cast<int>(stops.size());
  HWND focus = ::GetFocus();
  int at = -1;
  for (int i = 0; i < n && focus; ++i)
    if (stops[static_cast<std::size_t>(i)] == focus || ::IsChild(stops[static_cast<std::size_t>(i)], focus)) at = i;
  if (at < 0 && (focus == control(id_type_point) || focus == control(id_type_line) || focus == control(id_type_both)))
    at = static_cast<int>(std::find(tab_order.begin(), tab_order.end(), "type_point") - tab_order.begin());
  if (at < 0 && focus && ::IsChild(hwnd_, focus)) {
    // A label, given the focus by its Alt letter: on to the control it
    // names, which comes next in the order the controls were made in.
    focus_control(::GetNextDlgTabItem(hwnd_, focus, back));
    return;
  }
  const int from = at >= 0 ? at : back ? n : -1;
  for (int step = 1; step <= n; ++step) {
    HWND stop = stops[static_cast<std::size_t>(((from + (back ? -step : step)) % n + n) % n)];
    if (!::IsWindowEnabled(stop) || !::IsWindowVisible(stop)) continue;
    focus_control(stop);
    return;
  }
}

bool Win32Window::translate(MSG& msg) {
  if (!hwnd_ || !::IsWindow(hwnd_)) return false;
  const bool ours = msg.hwnd == hwnd_ || ::IsChild(hwnd_, msg.hwnd);
  if (!ours) return false;
  const bool control_key = ::GetKeyState(VK_CONTROL) & 0x8000;
  const bool alt_key = ::GetKeyState(VK_MENU) & 0x8000;
  HWND focus = ::GetFocus();
  const auto focus_in = [&](int id) { return focus && (focus == control(id) || ::IsChild(control(id), focus)); };
  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_TAB:
        if (control_key || alt_key) break;
        tab_to(::GetKeyState(VK_SHIFT) & 0x8000);
        return true;
      case VK_RETURN:
        // In the path box Return only confirms the path.
        if (msg.hwnd == control(id_Text1)) {
          if (!model_->running()) model_->confirm_typed_path(true);
          return true;
        }
        // A focused button is pressed: "..." asks for a file, the output's
        // form opens its menu.
        if (focus == control(id_browse_csv) || focus == control(id_output_options)) {
          ::SendMessageW(focus, BM_CLICK, 0, 0);
          return true;
        }
        // Enter on "<Browse>", stepped to and no image picked yet, chooses
        // it.
        if (focus_in(id_ICON_COL) && !::SendMessageW(control(id_ICON_COL), CB_GETDROPPEDSTATE, 0, 0) &&
            model_->entry(Box::ICON_COL, model_->index(Box::ICON_COL)) == browse_entry &&
            model_->selections().global_paddle.empty()) {
          model_->pick(Box::ICON_COL, model_->index(Box::ICON_COL));
          return true;
        }
        break;
      case VK_F1:
        if (!model_->running()) model_->show_keys();
        return true;
      case 'O':
        if (!control_key) break;
        if (!model_->running()) model_->browse_csv_Click();
        return true;
      case 'Q':
        if (!control_key) break;
        ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return true;
      default: break;
    }
  }
  // Alt+Down on "..." lists the recent files; on the output's form, its
  // menu.
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_DOWN) {
    if (focus == control(id_browse_csv)) {
      recent_menu();
      return true;
    }
    if (focus == control(id_output_options)) {
      output_options_menu();
      return true;
    }
  }
  // The panel's pages by their letters.
  if (msg.message == WM_SYSCHAR) {
    const wchar_t letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg.wParam)));
    const Page page = letter == L'h' ? page_help : letter == L't' ? page_track : page_first_rows;
    if (letter == L'h' || letter == L't' || letter == L'r') {
      show_page(page);
      return true;
    }
  }
  return ::IsDialogMessageW(hwnd_, &msg) != FALSE;
}

int Win32Window::run_message_loop(Win32Window& window) {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (window.translate(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void Win32Window::set_controls_enabled(bool on) {
  for (const Design& d : design) ::EnableWindow(control(d.id), on ? TRUE : FALSE);
  for (int id : {id_panel, id_Text2, id_track, id_first_rows}) ::EnableWindow(control(id), on ? TRUE : FALSE);
  if (on) redraw(part::type);
}

namespace {

struct ProgressState {
  BackgroundRun* run;
};

LRESULT CALLBACK progress_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* state = reinterpret_cast<ProgressState*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_COMMAND:
      // Cancel, Escape or the close box: the run stops at its next
      // progress report, and the wait ends with it.
      if (LOWORD(wp) == IDCANCEL && state) state->run->cancel();
      return 0;
    case WM_CLOSE:
      if (state) state->run->cancel();
      return 0;
    default: break;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void Win32Window::wait(BackgroundRun& run) {
  // A quick run ends before anything is shown; till then the window takes
  // no input at all.
  if (run.wait_for(run.progress_delay())) return;
  HWND had_focus = ::GetFocus();
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  ProgressState state{&run};
  const Units u{unit_x_, unit_y_};
  RECT client{0, 0, u.px(4800), u.py(1500)};
  constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  ::AdjustWindowRectEx(&client, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
  RECT owner{};
  ::GetWindowRect(hwnd_, &owner);
  const int w = client.right - client.left, h = client.bottom - client.top;
  progress_ =
      ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, progress_class, widen(box_title).c_str(), style,
                        owner.left + (owner.right - owner.left - w) / 2, owner.top + (owner.bottom - owner.top - h) / 2,
                        w, h, hwnd_, nullptr, instance, nullptr);
  ::SetWindowLongPtrW(progress_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  ::SetWindowLongPtrW(progress_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&progress_proc));
  HWND label =
      ::CreateWindowExW(0, L"STATIC", widen(run.label()).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                        u.px(240), u.py(180), u.px(4320), u.py(255), progress_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_progress_label)), instance, nullptr);
  HWND bar =
      ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, u.px(240), u.py(540), u.px(4320), u.py(255),
                        progress_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_progress_bar)), instance, nullptr);
  HWND cancel = ::CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  u.px(3360), u.py(1020), u.px(1200), u.py(345), progress_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
  for (HWND c : {label, bar, cancel}) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  set_controls_enabled(false);
  ::ShowWindow(progress_, SW_SHOW);
  ::SetFocus(cancel);
  ::SetTimer(progress_, progress_timer, 50, nullptr);

  MSG msg;
  bool quit = false;
  while (!run.wait_for(std::chrono::milliseconds(0))) {
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (msg.hwnd == progress_ && msg.message == WM_TIMER) {
      if (!run.cancel_asked()) ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(run.percent()), 0);
      continue;
    }
    if (::IsDialogMessageW(progress_, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::KillTimer(progress_, progress_timer);
  ::SetWindowLongPtrW(progress_, GWLP_USERDATA, 0);
  ::DestroyWindow(progress_);
  progress_ = nullptr;
  set_controls_enabled(true);
  if (had_focus && ::IsWindow(had_focus)) ::SetFocus(had_focus);
  // The program's end was asked for meanwhile: the outer loop ends too.
  if (quit) ::PostQuitMessage(static_cast<int>(msg.wParam));
}

void Win32Window::close_window() { ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

}  // namespace gridpin
