#include "win32_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "gridpin/wide_text.h"
#include "gridpin/window_texts.h"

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

// The design's controls, in the order of their tab indexes, each label just
// before the control it names, so that its Alt letter moves there. Sizes
// in twips.
struct Design {
  int id;
  const wchar_t* kind;
  const wchar_t* caption;
  int left, top, width, height;
  DWORD style;
};
constexpr DWORD tab = WS_TABSTOP | WS_GROUP;
constexpr DWORD dropdown = CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | tab;
constexpr Design design[] = {
    {Win32Window::id_Command1, L"BUTTON", L"Convert", 3000, 4080, 3495, 615, BS_DEFPUSHBUTTON | tab},
    {Win32Window::id_Text1, L"EDIT", L"", 120, 120, 5895, 285, ES_AUTOHSCROLL | tab},
    {Win32Window::id_browse_csv, L"BUTTON", L"...", 6120, 120, 375, 255, BS_PUSHBUTTON | tab},
    {Win32Window::id_Label1, L"STATIC", L"&Latitude:", 120, 600, 855, 255, SS_LEFT},
    {Win32Window::id_LAT_COL, L"COMBOBOX", L"", 1080, 600, 1695, 315, dropdown},
    {Win32Window::id_Label2, L"STATIC", L"L&ongitude:", 120, 1080, 855, 255, SS_LEFT},
    {Win32Window::id_LON_COL, L"COMBOBOX", L"", 1080, 1080, 1695, 315, dropdown},
    {Win32Window::id_Label5, L"STATIC", L"&Description:", 3000, 600, 855, 255, SS_LEFT},
    {Win32Window::id_FIELDS, L"LISTBOX", L"", 3000, 840, 3495, 2985,
     LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | tab},
    {Win32Window::id_Text2, L"EDIT", L"", 120, 4920, 6375, 2175,
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | tab},
    {Win32Window::id_Label3, L"STATIC", L"&Elevation:", 120, 1560, 855, 255, SS_LEFT},
    {Win32Window::id_ELEV_COL, L"COMBOBOX", L"", 1080, 1560, 1695, 315, dropdown},
    {Win32Window::id_type_point, L"BUTTON", L"Individual &Points", 120, 3840, 1455, 255, BS_AUTORADIOBUTTON | tab},
    {Win32Window::id_type_line, L"BUTTON", L"Line&string", 120, 4080, 1215, 255, BS_AUTORADIOBUTTON},
    {Win32Window::id_type_both, L"BUTTON", L"&Both (Linestring/POI's)", 120, 4320, 2775, 255, BS_AUTORADIOBUTTON},
    {Win32Window::id_opt_tess, L"BUTTON", L"&Follow ground (ie ignore elevation)", 120, 4560, 2775, 255,
     BS_AUTOCHECKBOX | tab},
    {Win32Window::id_Label4, L"STATIC", L"&Name:", 120, 2040, 855, 255, SS_LEFT},
    {Win32Window::id_NAME_COL, L"COMBOBOX", L"", 1080, 2040, 1695, 315, dropdown},
    {Win32Window::id_Label6, L"STATIC", L"&Icon:", 120, 2520, 855, 255, SS_LEFT},
    {Win32Window::id_ICON_COL, L"COMBOBOX", L"", 1080, 2520, 1695, 315, dropdown},
    {Win32Window::id_Label7, L"STATIC", L"Line &Colour:", 120, 3000, 855, 255, SS_LEFT},
    {Win32Window::id_LINE_COL, L"COMBOBOX", L"", 1080, 3000, 1695, 315, CBS_DROPDOWN | tab},
    {Win32Window::id_Label8, L"STATIC", L"Line &Width:", 120, 3480, 855, 255, SS_LEFT},
    {Win32Window::id_LINE_WID, L"COMBOBOX", L"", 1080, 3480, 1695, 315, dropdown},
    // In the strip between the description list and Convert, which no
    // control takes: the output's form is seen before Convert is pressed.
    {Win32Window::id_output_options, L"BUTTON", L"", 3000, 3840, 3495, 225, BS_PUSHBUTTON | BS_FLAT},
};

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
    while (u.px(d.width) < room) ++u.x;
  }
  u.y = ::MulDiv(u.y, u.x, measured);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return u;
}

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

// The system's message font at `dpi`.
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
  return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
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

}  // namespace

Win32Window::Win32Window(Dialogs& dialogs, WindowOptions options, int show)
    : dialogs_(dialogs), options_(std::move(options)) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  register_classes(instance);
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, window_class, L"", style, CW_USEDEFAULT,
                            CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::window_proc));
  dpi_ = dpi_of(hwnd_);
  create_controls();
  lay_out();

  // The model reads the settings and says what every control shows.
  model_ = std::make_unique<WindowModel>(dialogs_, static_cast<WindowView&>(*this), options_);
  model_->Form_Load();
  std::wstring help = widen(help_text());
  ::SetWindowTextW(control(id_Text2), help.c_str());
  ::ShowWindow(hwnd_, show);
  ::UpdateWindow(hwnd_);
  ::SetFocus(control(id_Command1));
}

Win32Window::~Win32Window() {
  if (hwnd_ && ::IsWindow(hwnd_)) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (font_) ::DeleteObject(font_);
  if (colour_brush_) ::DeleteObject(colour_brush_);
}

void Win32Window::create_controls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (const Design& d : design) {
    const DWORD ex =
        std::wstring_view(d.kind) == L"EDIT" || std::wstring_view(d.kind) == L"LISTBOX" ? WS_EX_CLIENTEDGE : 0;
    HWND h = ::CreateWindowExW(ex, d.kind, d.caption, WS_CHILD | WS_VISIBLE | d.style, 0, 0, 10, 10, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(d.id)), instance, nullptr);
    ::SetWindowSubclass(h, &Win32Window::control_proc, static_cast<UINT_PTR>(d.id), reinterpret_cast<DWORD_PTR>(this));
  }
  // The colour's box shows the colour's text; only the picker changes it.
  if (HWND edit = edit_of(control(id_LINE_COL))) {
    ::SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    ::SetWindowSubclass(edit, &Win32Window::control_proc, id_LINE_COL, reinterpret_cast<DWORD_PTR>(this));
  }
  // Only digits can be typed into the width's box.
  if (HWND edit = edit_of(control(id_LINE_WID)))
    ::SetWindowLongPtrW(edit, GWL_STYLE, ::GetWindowLongPtrW(edit, GWL_STYLE) | ES_NUMBER);
  ::SendMessageW(control(id_type_point), BM_SETCHECK, BST_CHECKED, 0);
  ::EnableWindow(control(id_opt_tess), FALSE);
  // The prompt is the empty path box's cue, never part of the path.
  ::SendMessageW(control(id_Text1), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(widen(prompt_text).c_str()));

  tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  for (const auto& [id, tip] : {std::pair{id_Text1, L""}, std::pair{id_browse_csv, L"Choose a CSV file (Ctrl+O)"}}) {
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
  if (font_) ::DeleteObject(font_);
  font_ = message_font(dpi_);
  const Units u = units_of(hwnd_, font_);
  for (const Design& d : design) {
    HWND h = control(d.id);
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // A drop-down box's height is its field with the list below it; a
    // label's is its one line, so that it does not reach over the control
    // below it (the description list starts within the height of its
    // label).
    const std::wstring_view kind = d.kind;
    const int height = kind == L"COMBOBOX" ? u.py(d.height) * 10
                       : kind == L"STATIC" ? std::min(u.py(d.height), u.y + 2)
                                           : u.py(d.height);
    ::MoveWindow(h, u.px(d.left), u.py(d.top), u.px(d.width), height, TRUE);
  }
  RECT frame{0, 0, u.px(6615), u.py(7200)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&frame, style, FALSE, ex);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

void Win32Window::redraw(unsigned parts) {
  const bool was_showing = showing_;
  showing_ = true;
  const WindowModel& m = *model_;
  if (parts & part::path) {
    ::SetWindowTextW(control(id_Text1), widen(m.path_text()).c_str());
    const std::wstring tip = widen(m.path_tooltip());
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = hwnd_;
    ti.uId = reinterpret_cast<UINT_PTR>(control(id_Text1));
    ti.lpszText = const_cast<wchar_t*>(tip.c_str());
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    ::SetWindowTextW(hwnd_, widen(m.caption()).c_str());
  }
  if (parts & part::lists) {
    for (Box which : choice_boxes) {
      HWND b = box(which);
      ::SendMessageW(b, CB_RESETCONTENT, 0, 0);
      for (position_t i = 0; i < m.entry_count(which); ++i)
        ::SendMessageW(b, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(m.entry(which, i)).c_str()));
    }
    HWND list = control(id_FIELDS);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::string& field : m.fields())
      ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(field).c_str()));
  }
  if (parts & part::boxes) {
    for (Box which : choice_boxes) {
      HWND b = box(which);
      ::SendMessageW(b, CB_SETCURSEL, static_cast<WPARAM>(m.index(which)), 0);
      ::SetWindowTextW(b, widen(m.text(which)).c_str());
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
  if (parts & part::form) ::SetWindowTextW(control(id_output_options), widen(m.output_choice()).c_str());
  showing_ = was_showing;
}

void Win32Window::show_fields() {
  HWND list = control(id_FIELDS);
  const std::vector<bool>& described = model_->described();
  const auto n = static_cast<std::size_t>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (std::size_t i = 0; i < n; ++i) {
    const bool on = i < described.size() && described[i];
    ::SendMessageW(list, LB_SETSEL, on ? TRUE : FALSE, static_cast<LPARAM>(i));
  }
}

void Win32Window::read_fields_selection() {
  HWND list = control(id_FIELDS);
  const std::vector<bool> before = model_->described();
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool on = ::SendMessageW(list, LB_GETSEL, i, 0) > 0;
    if (on != before[i]) model_->set_described(static_cast<position_t>(i), on);
  }
}

void Win32Window::output_options_menu() {
  const WindowModel& m = *model_;
  enum : UINT { form20 = 1, form22, times, kmz };
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, form20, L"KML 2.0 (Google Earth, as always)");
  ::AppendMenuW(menu, MF_STRING, form22, L"KML 2.2 (fields as data, time stamps)");
  ::CheckMenuRadioItem(menu, form20, form22, m.kml_form() == KmlForm::kml22 ? form22 : form20, MF_BYCOMMAND);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING | (m.time_stamps() ? MF_CHECKED : 0) | (m.time_stamps_available() ? 0 : MF_GRAYED),
                times, L"Time stamps from the date and time fields");
  ::AppendMenuW(menu, MF_STRING | (m.kmz() ? MF_CHECKED : 0), kmz, L"KMZ archive (with a picked icon)");
  RECT r{};
  ::GetWindowRect(control(id_output_options), &r);
  const UINT picked = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0, hwnd_, nullptr));
  ::DestroyMenu(menu);
  switch (picked) {
    case form20: model_->set_kml_form(KmlForm::kml20); break;
    case form22: model_->set_kml_form(KmlForm::kml22); break;
    case times: model_->set_time_stamps(!m.time_stamps()); break;
    case kmz: model_->set_kmz(!m.kmz()); break;
    default: break;
  }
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
        // Picked with the list closed (the arrow keys): that is the pick;
        // with it open, the pick is the entry it closes on.
        if (!dropped_) {
          if (which == Box::ICON_COL) model_->ICON_COL_Click();
          if (which == Box::LINE_WID) model_->LINE_WID_Click();
        }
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
    case WM_NEXTDLGCTL: {
      // As a dialog moves the focus: to the control given, or to the next
      // (previous) one in the Tab order, an Alt letter's label on to the
      // box it names, a text selected whole.
      HWND to = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wp != 0);
      if (!to) return 0;
      ::SetFocus(to);
      if (::SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) ::SendMessageW(to, EM_SETSEL, 0, -1);
      return 0;
    }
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
      auto* drop = reinterpret_cast<HDROP>(wp);
      std::wstring path(32768, L'\0');
      const UINT n = ::DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size()));
      ::DragFinish(drop);
      path.resize(n);
      if (n > 0 && !model_->running()) model_->choose_csv(narrow(path));
      return 0;
    }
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
      lay_out();
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (model_->close_requested()) ::DestroyWindow(hwnd_);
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
  if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &Win32Window::control_proc, static_cast<UINT_PTR>(id));
  return ::DefSubclassProc(hwnd, msg, wp, lp);
}

bool Win32Window::translate(MSG& msg) {
  if (!hwnd_ || !::IsWindow(hwnd_)) return false;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN) && msg.hwnd == control(id_Text1)) {
    // In the path box Return only confirms the path.
    if (!model_->running()) model_->confirm_typed_path(true);
    return true;
  }
  if (msg.message == WM_KEYDOWN && msg.wParam == 'O' && (::GetKeyState(VK_CONTROL) & 0x8000) &&
      (msg.hwnd == hwnd_ || ::IsChild(hwnd_, msg.hwnd))) {
    if (!model_->running()) model_->browse_csv_Click();
    return true;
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
  const Units u = units_of(hwnd_, font_);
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
