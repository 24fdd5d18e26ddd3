// The window's second round on Windows, driven through the window's own
// controls: one box per event, wide headers, "<Browse>" chosen and not
// passed, widths as typed, Follow ground explained, the look at the file,
// the output's menu, what it remembers in the registry, several files at
// once, a window that grows, F1, About and Ctrl+Q.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gridpin/version.h"
#include "gridpin/window_texts.h"
#include "process.h"
#include "win32_look.h"
#include "win32_preferences.h"
#include "win32_window_driver.h"

using namespace gridpin;
using namespace gridpin::test;
namespace fs = std::filesystem;
using W = Win32Window;

namespace {

fs::path fixture(const TempDir& dir, const char* name, const fs::path& as = {}) {
  const fs::path copy = dir.path / (as.empty() ? fs::path(name) : as);
  fs::copy_file(fs::path(GRIDPIN_WINDOW_TEST_DATA) / name, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// Settings of the test's own, so that the window and gridpin-convert read
// the same.
WindowOptions with_settings(const TempDir& dir, const std::string& settings = {}) {
  spit(dir.path / "setup.ini", settings);
  WindowOptions o;
  o.settings_path = utf8(dir.path / "setup.ini");
  return o;
}

void type(Window& w, std::wstring_view text) {
  for (wchar_t c : text) key(*w.w, WM_CHAR, c);
}

std::wstring tip_of(Window& w, int id) {
  HWND tooltip = nullptr;
  // The window's tooltip control is the one owned by it.
  for (HWND h = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); h;
       h = ::FindWindowExW(nullptr, h, TOOLTIPS_CLASSW, nullptr))
    if (::GetWindow(h, GW_OWNER) == w->hwnd()) tooltip = h;
  wchar_t text[1024] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = w->hwnd();
  ti.uId = reinterpret_cast<UINT_PTR>(w.at(id));
  ti.lpszText = text;
  ::SendMessageW(tooltip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&ti));
  return text;
}

bool italic(Window& w, int id) {
  LOGFONTW f{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(w.at(id), WM_GETFONT, 0, 0)), sizeof f, &f);
  return f.lfItalic != 0;
}

// How many pixels of each colour a window draws of itself.
struct Drawn {
  int track = 0, start = 0, end = 0;
};
Drawn drawn(HWND view) {
  RECT r{};
  ::GetClientRect(view, &r);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = r.right;
  info.bmiHeader.biHeight = -r.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  ::GdiFlush();
  Drawn d;
  const auto* px = static_cast<const std::uint32_t*>(bits);
  const auto as_dib = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
  for (long i = 0; i < r.right * r.bottom; ++i) {
    const std::uint32_t c = px[i] & 0xFFFFFF;
    d.track += c == as_dib(track_colour);
    d.start += c == as_dib(start_colour);
    d.end += c == as_dib(end_colour);
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return d;
}

}  // namespace

// A typed path and Return that bring up a box bring up that one box: the
// Return does not go on to Convert once the box has closed.
TEST(Win32LookAndKeys, OneBoxPerEvent) {
  struct Case {
    const char* name;
    bool exists;
    std::string csv;
    const char* box;
  };
  const Case cases[] = {
      {"a missing file", false, "", "Cannot open"},
      {"a file without a header", true, "", "no header line"},
      {"coordinates not recognised", true, "Pos A,Pos B\r\n52.1N,4.3E\r\n", "Pos A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.path / "typed.csv";
    if (c.exists) spit(path, c.csv);
    Window w;
    // A box up takes the focus from the window, as a real one does.
    w.dialogs.window_shown = [] {
      ::SetFocus(nullptr);
      return true;
    };
    ::SetFocus(w.at(W::id_Text1));
    type(w, path.wstring());
    key(*w.w, WM_KEYDOWN, VK_RETURN);
    ::SetFocus(w.at(W::id_Text1));
    pump(w.w.get());
    std::string said;
    for (const Message& m : w.dialogs.messages) said += m.text + "\n";
    ASSERT_EQ(w.dialogs.messages.size(), 1u) << said;
    EXPECT_NE(w.dialogs.messages[0].text.find(c.box), std::string::npos) << w.dialogs.messages[0].text;
    EXPECT_EQ(w.text(W::id_Text1), path.wstring());
  }
}

// A wide header fills the lists whole, every field described, and the
// right click inverts them all.
TEST(Win32LookAndKeys, AWideHeaderIsListedWhole) {
  TempDir dir;
  std::string header = "LAT,LON", record = "52.1,4.3";
  for (int i = 0; i < 100000; ++i) {
    header += ",F" + std::to_string(i);
    record += ",v";
  }
  spit(dir.path / "wide.csv", header + "\r\n" + record + "\r\n");
  Window w;
  ASSERT_TRUE(w->choose_csv(utf8(dir.path / "wide.csv")));
  HWND fields = w.at(W::id_FIELDS);
  EXPECT_EQ(::SendMessageW(fields, LB_GETCOUNT, 0, 0), 100002);
  EXPECT_EQ(::SendMessageW(fields, LB_GETSELCOUNT, 0, 0), 100002);
  EXPECT_EQ(::SendMessageW(w.at(W::id_LAT_COL), CB_GETCOUNT, 0, 0), 100002);
  EXPECT_EQ(::SendMessageW(w.at(W::id_ICON_COL), CB_GETCOUNT, 0, 0), 100003);
  wchar_t last[32] = {};
  ::SendMessageW(w.at(W::id_ICON_COL), CB_GETLBTEXT, 100002, reinterpret_cast<LPARAM>(last));
  EXPECT_EQ(std::wstring(last), L"<Browse>");
  ::SendMessageW(fields, LB_GETTEXT, 100001, reinterpret_cast<LPARAM>(last));
  EXPECT_EQ(std::wstring(last), L"F99999");
  EXPECT_EQ(w.text(W::id_LAT_COL), L"LAT");
  EXPECT_EQ(w.text(W::id_LON_COL), L"LON");
  EXPECT_EQ(w->model().selections().FIELDS, std::vector<bool>(100002, true));
  w.right_click_fields();
  EXPECT_EQ(::SendMessageW(fields, LB_GETSELCOUNT, 0, 0), 0);
  w.describe(5, true);
  EXPECT_EQ(w->model().described()[5], true);
  EXPECT_EQ(w->model().described()[4], false);
}

// The arrow keys pass "<Browse>" without asking for an image; Enter on it,
// or a choice in the dropped-down list, asks.
TEST(Win32LookAndKeys, BrowseIsChosenNotPassed) {
  TempDir dir;
  Window w;
  ASSERT_TRUE(w->choose_csv(utf8(fixture(dir, "places.csv"))));
  alt(*w.w, L'i');
  ASSERT_EQ(focused_id(w->hwnd()), W::id_ICON_COL);
  for (int i = 0; i < 6; ++i) key(*w.w, WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(w.text(W::id_ICON_COL), L"<Browse>");
  EXPECT_TRUE(w.dialogs.file_requests.empty());
  key(*w.w, WM_KEYDOWN, VK_UP);
  key(*w.w, WM_KEYDOWN, VK_DOWN);
  EXPECT_TRUE(w.dialogs.file_requests.empty());
  w.dialogs.file_answers.push_back("C:\\icons\\pin.png");
  key(*w.w, WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(w.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(w.text(W::id_ICON_COL), L"pin.png");
  EXPECT_TRUE(w.dialogs.messages.empty()) << "no Convert on the way";
  // Dropped down, the entry it closes on is chosen.
  key(*w.w, WM_KEYDOWN, VK_UP);
  key(*w.w, WM_SYSKEYDOWN, VK_DOWN, LPARAM{1} << 29);
  EXPECT_TRUE(::SendMessageW(w.at(W::id_ICON_COL), CB_GETDROPPEDSTATE, 0, 0));
  key(*w.w, WM_KEYDOWN, VK_DOWN);
  key(*w.w, WM_KEYDOWN, VK_RETURN);
  pump(w.w.get());
  EXPECT_EQ(w.dialogs.file_requests.size(), 2u);
  EXPECT_TRUE(w.dialogs.messages.empty());
}

// Line Width takes a whole number from its list, typed or picked; anything
// else puts back the width it showed.
TEST(Win32LookAndKeys, LineWidthTakesOnlyWidths) {
  struct Case {
    const wchar_t* typed;  // into the emptied box
    std::int16_t width;
    const wchar_t* shown;
  };
  const Case cases[] = {{L"", 1, L"1"}, {L"x", 1, L"1"}, {L"7", 7, L"7"}, {L"x7", 7, L"7"}, {L"12", 1, L"1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.typed));
    TempDir dir;
    Window w;
    ASSERT_TRUE(w->choose_csv(utf8(fixture(dir, "places.csv"))));
    w.click(W::id_type_line);
    alt(*w.w, L'w');
    ASSERT_EQ(focused_id(w->hwnd()), W::id_LINE_WID);
    key(*w.w, WM_KEYDOWN, VK_DELETE);
    type(w, c.typed);
    key(*w.w, WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(w->model().line_width(), c.width);
    EXPECT_EQ(w.text(W::id_LINE_WID), c.shown);
  }
}

// Ticked with an elevation chosen, Follow ground says it changes nothing,
// in its tooltip and in italics.
TEST(Win32LookAndKeys, FollowGroundSaysWhenItChangesNothing) {
  TempDir dir;
  Window w;
  ASSERT_TRUE(w->choose_csv(utf8(fixture(dir, "track.csv"))));
  w.click(W::id_type_line);
  EXPECT_EQ(tip_of(w, W::id_opt_tess), L"");
  w.click(W::id_opt_tess);
  EXPECT_EQ(tip_of(w, W::id_opt_tess), widen(follow_ground_note));
  EXPECT_TRUE(italic(w, W::id_opt_tess));
  w.pick(W::id_ELEV_COL, -1);
  EXPECT_EQ(tip_of(w, W::id_opt_tess), L"");
  EXPECT_FALSE(italic(w, W::id_opt_tess));
}

// After a file is read the panel shows its track, drawn, and its first
// rows; the finished box shows the drawing of what was written.
TEST(Win32LookAndKeys, ALookAtTheFile) {
  TempDir dir;
  Window w;
  EXPECT_EQ(w->page(), W::page_help);
  EXPECT_TRUE(::IsWindowVisible(w.at(W::id_Text2)));
  ASSERT_TRUE(w->choose_csv(utf8(fixture(dir, "track.csv"))));
  EXPECT_EQ(w->page(), W::page_track);
  EXPECT_TRUE(::IsWindowVisible(w.at(W::id_track)));
  EXPECT_FALSE(::IsWindowVisible(w.at(W::id_Text2)));
  EXPECT_EQ(w->model().sketch().positions, count_t{7});
  const Drawn d = drawn(w.at(W::id_track));
  EXPECT_GT(d.track, 20);
  EXPECT_GT(d.start, 10);
  EXPECT_GT(d.end, 10);

  alt(*w.w, L'r');
  HWND rows = w.at(W::id_first_rows);
  EXPECT_TRUE(::IsWindowVisible(rows));
  HWND header = reinterpret_cast<HWND>(::SendMessageW(rows, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 13) << "a number and the 12 fields";
  EXPECT_EQ(::SendMessageW(rows, LVM_GETITEMCOUNT, 0, 0), 7);
  wchar_t text[64] = {};
  HDITEMW item{};
  item.mask = HDI_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  ::SendMessageW(header, HDM_GETITEMW, 5, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(text), L"LATITUDE");
  LVITEMW cell{};
  cell.iSubItem = 12;
  cell.pszText = text;
  cell.cchTextMax = 64;
  ::SendMessageW(rows, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&cell));
  EXPECT_EQ(std::wstring(text), L"Start");

  w.click(W::id_Command1);
  ASSERT_FALSE(w.dialogs.sketches.empty());
  EXPECT_EQ(w.dialogs.sketches.back().positions, count_t{6}) << "the record above the precision limit left out";
}

// Each choice of the output's menu, made with its keys, converts as the
// command line's option for it.
TEST(Win32LookAndKeys, TheOutputMenuConvertsAsTheCommandLine) {
  // The menu's entries, each a Down away from the one before: KML 2.0, 2.2,
  // time stamps, KMZ, Trips, Path colours, facts, simplify, the precision
  // limit, the interval.
  const auto entry = [](int n, std::vector<WPARAM> then = {VK_RETURN}) {
    std::vector<WPARAM> keys(static_cast<std::size_t>(n), VK_DOWN);
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
  };
  const auto sub = [&](int n, int m) {
    std::vector<WPARAM> then = {VK_RIGHT};
    then.insert(then.end(), static_cast<std::size_t>(m), VK_DOWN);
    then.push_back(VK_RETURN);
    return entry(n, then);
  };
  struct Case {
    const char* name;
    int type;
    std::vector<std::vector<WPARAM>> menus;
    std::deque<std::optional<int>> numbers;
    std::vector<std::string> options;
    std::string settings;  // gridpin-convert's
    const char* written;
  };
  const Case cases[] = {
      {"KML 2.2 with time stamps", W::id_type_point, {entry(2)}, {}, {"--form", "2.2"}, "", "track.kml"},
      {"KML 2.2 without",
       W::id_type_both,
       {entry(2), entry(3)},
       {},
       {"--form", "2.2", "--time", "none"},
       "",
       "track.kml"},
      {"KMZ", W::id_type_both, {entry(4)}, {}, {"--kmz"}, "", "track.kmz"},
      {"each day, by speed, facts, simplified",
       W::id_type_line,
       {sub(5, 3), sub(6, 1), entry(7), entry(8)},
       {},
       {"--split", "day", "--colour-by", "speed", "--facts", "--simplify", "5"},
       "",
       "track.kml"},
      {"2 hours, a colour a trip, KML 2.2",
       W::id_type_both,
       {sub(5, 2), sub(6, 3), entry(2)},
       {},
       {"--split-gap", "2h", "--colour-by", "trip", "--form", "2.2"},
       "",
       "track.kml"},
      {"the precision limit and the interval",
       W::id_type_both,
       {entry(9), entry(10)},
       {1, 3},
       {},
       "HDOP_MAX=1\nPOI_INTERVAL=3\n",
       "track.kml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fixture(dir, "track.csv");
    Window w(with_settings(dir));
    ASSERT_TRUE(w->choose_csv(utf8(dir.path / "track.csv")));
    w.click(c.type);
    w.dialogs.number_answers = c.numbers;
    for (const std::vector<WPARAM>& keys : c.menus) {
      MenuAnswer menu(w->hwnd(), keys);
      w.click(W::id_output_options);
      EXPECT_TRUE(menu.came_up);
    }
    EXPECT_EQ(w.dialogs.number_requests.size(), c.numbers.size());
    EXPECT_EQ(w.text(W::id_output_options), widen("O&" + w->model().output_choice().substr(1)));
    w.click(W::id_Command1);
    ASSERT_FALSE(w.dialogs.messages.empty());
    EXPECT_EQ(w.dialogs.messages.back().text.rfind("Finished!", 0), 0u) << w.dialogs.messages.back().text;
    spit(dir.path / "cli.ini", c.settings);
    std::vector<std::string> args = c.options;
    const std::string type = c.type == W::id_type_both ? "both" : c.type == W::id_type_line ? "line" : "points";
    args.insert(args.end(), {"--type", type, "--settings", "cli.ini", "-o",
                             std::string("cli") + fs::path(c.written).extension().string(), "track.csv"});
    ASSERT_EQ(run_converter(dir.path, args), 0);
    EXPECT_TRUE(slurp(dir.path / c.written) ==
                slurp(dir.path / (std::string("cli") + fs::path(c.written).extension().string())));
  }
}

// What the window remembers is in the user's key of the registry, apart
// from setup.ini: the output type, the window's place, the recent files.
TEST(Win32LookAndKeys, RemembersInTheRegistry) {
  const std::wstring key_name = L"Software\\gridpin-window-tests";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name.c_str());
  TempDir dir;
  const fs::path track = fixture(dir, "track.csv");
  RECT where{};
  {
    RegistryPreferences preferences(key_name);
    WindowOptions options = with_settings(dir, "LINE_WIDTH=2\n");
    options.preferences = &preferences;
    Window w(options);
    w.dialogs.file_answers.push_back(utf8(track));
    w.click(W::id_browse_csv);
    w.click(W::id_type_both);
    w.pick(W::id_LINE_WID, 4);
    RECT r{};
    ::GetWindowRect(w->hwnd(), &r);
    ::SetWindowPos(w->hwnd(), nullptr, 40, 30, r.right - r.left + 120, r.bottom - r.top + 60, SWP_NOZORDER);
    ::GetWindowRect(w->hwnd(), &where);
    ::SendMessageW(w->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(w->hwnd()));
    pump();
  }
  EXPECT_EQ(slurp(dir.path / "setup.ini"), "LINE_WIDTH=2\n");
  wchar_t value[64] = {};
  DWORD bytes = sizeof value;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key_name.c_str(), L"type", RRF_RT_REG_SZ, nullptr, value, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"both");

  RegistryPreferences preferences(key_name);
  WindowOptions options = with_settings(dir, "LINE_WIDTH=2\n");
  options.preferences = &preferences;
  Window w(options);
  EXPECT_EQ(::SendMessageW(w.at(W::id_type_both), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(w.text(W::id_LINE_WID), L"4");
  RECT now{};
  ::GetWindowRect(w->hwnd(), &now);
  EXPECT_TRUE(::EqualRect(&now, &where)) << now.left << "," << now.top << " " << now.right << "," << now.bottom;
  EXPECT_EQ(w.dialogs.file_requests.size(), 0u);
  // A right click on "..." lists the recent files; one of them chosen is
  // read as the browse button reads it.
  {
    MenuAnswer menu(w->hwnd(), {VK_DOWN, VK_DOWN, VK_RETURN});
    ::SendMessageW(w.at(W::id_browse_csv), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
    ::SendMessageW(w.at(W::id_browse_csv), WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
    ASSERT_TRUE(menu.came_up);
    ASSERT_EQ(menu.entries.size(), 3u);
    EXPECT_EQ(menu.entries[0], L"Choose a CSV file\u2026\tCtrl+O");
    EXPECT_EQ(menu.entries[2], L"&1 track.csv\t" + dir.path.wstring());
  }
  EXPECT_EQ(w.text(W::id_Text1), track.wstring());
  // Alt+Down on "..." lists them too; the first entry asks for a file.
  ::SetFocus(w.at(W::id_browse_csv));
  {
    MenuAnswer menu(w->hwnd(), {VK_DOWN, VK_RETURN});
    key(*w.w, WM_SYSKEYDOWN, VK_DOWN, LPARAM{1} << 29);
    EXPECT_TRUE(menu.came_up);
  }
  ASSERT_EQ(w.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(w.dialogs.file_requests[0].folder, utf8(dir.path)) << "the folder of the last file";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name.c_str());
}

// A remembered place that is on no screen now (a screen unplugged), or
// that cannot be read, is not taken: the window opens as it first did.
TEST(Win32LookAndKeys, APlaceOffEveryScreenIsNotTaken) {
  const std::wstring key_name = L"Software\\gridpin-window-tests";
  RECT first{};
  {
    Window w;
    ::GetWindowRect(w->hwnd(), &first);
  }
  struct Case {
    const char* name;
    const char* window;
  };
  const Case cases[] = {
      {"off every screen", "-30000,-30000,-29000,-29000,0"},
      {"not numbers", "left,top,right,bottom,0"},
      {"too few", "10,10,800"},
      {"more after it", "10,10,800,600,0,7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name.c_str());
    RegistryPreferences preferences(key_name);
    preferences.write("window", c.window);
    ASSERT_EQ(preferences.read("window"), std::optional<std::string>(c.window));
    WindowOptions options;
    options.preferences = &preferences;
    Window w(options);
    RECT now{};
    ::GetWindowRect(w->hwnd(), &now);
    EXPECT_NE(::MonitorFromRect(&now, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(now.right - now.left, first.right - first.left);
    EXPECT_EQ(now.bottom - now.top, first.bottom - first.top);
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, key_name.c_str());
}

// Several files dropped, or a folder of them, are converted each with the
// same choices, and the box says what happened to each.
TEST(Win32LookAndKeys, SeveralFilesOrAFolderDropped) {
  struct Case {
    const char* name;
    bool folder;
  };
  for (const Case& c : {Case{"two files", false}, Case{"a folder", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir.path / "logs");
    const fs::path a = fixture(dir, "places.csv", fs::path("logs") / "a.csv");
    const fs::path b = fixture(dir, "places.csv", fs::path("logs") / "b.CSV");
    spit(dir.path / "logs" / "notes.txt", "not a log");
    Window w;
    if (c.folder)
      w.drop(dir.path / "logs");
    else
      w.drop({a, b});
    ASSERT_EQ(w->model().batch().size(), 2u);
    EXPECT_EQ(tip_of(w, W::id_Text1), a.wstring() + L"\n" + b.wstring());
    w.click(W::id_Command1);
    EXPECT_TRUE(fs::exists(dir.path / "logs" / "a.kml") && fs::exists(dir.path / "logs" / "b.kml"));
    ASSERT_FALSE(w.dialogs.messages.empty());
    EXPECT_EQ(w.dialogs.messages.back().text.rfind("Converted 2 of 2 files:", 0), 0u) << w.dialogs.messages.back().text;
  }
}

// The window grows: the lists and the panel with it, the rest in their
// places, nothing overlapping what it did not; smaller than the layout it
// does not go.
TEST(Win32LookAndKeys, TheWindowGrows) {
  Window w;
  const std::vector<int> placed = {W::id_Text1,    W::id_browse_csv, W::id_LAT_COL,        W::id_LON_COL,
                                   W::id_ELEV_COL, W::id_NAME_COL,   W::id_ICON_COL,       W::id_LINE_COL,
                                   W::id_LINE_WID, W::id_type_point, W::id_type_line,      W::id_type_both,
                                   W::id_opt_tess, W::id_FIELDS,     W::id_output_options, W::id_Command1,
                                   W::id_panel,    W::id_Label1,     W::id_Label5,         W::id_Label8};
  // A drop-down box's window reaches over the boxes below it: its field is
  // what is seen.
  const auto seen = [&](int id) {
    RECT r = w.place(id);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (::GetComboBoxInfo(w.at(id), &info)) r.bottom = r.top + (info.rcItem.bottom - info.rcItem.top) + 6;
    return r;
  };
  const auto overlapping = [&] {
    std::vector<std::pair<int, int>> pairs;
    for (int a : placed)
      for (int b : placed) {
        RECT ra = seen(a), rb = seen(b), both{};
        if (a < b && ::IntersectRect(&both, &ra, &rb)) pairs.emplace_back(a, b);
      }
    return pairs;
  };
  const auto before = overlapping();
  RECT window{}, client{};
  ::GetWindowRect(w->hwnd(), &window);
  ::GetClientRect(w->hwnd(), &client);
  const RECT fields = w.place(W::id_FIELDS), lat = w.place(W::id_LAT_COL), convert = w.place(W::id_Command1),
             panel = w.place(W::id_panel);
  const int width = window.right - window.left, height = window.bottom - window.top;
  ::SetWindowPos(w->hwnd(), nullptr, 0, 0, width + 300, height + 240, SWP_NOMOVE | SWP_NOZORDER);
  RECT grown{};
  ::GetClientRect(w->hwnd(), &grown);
  EXPECT_EQ(grown.right, client.right + 300);
  EXPECT_GT(w.place(W::id_FIELDS).right - w.place(W::id_FIELDS).left, fields.right - fields.left);
  EXPECT_GT(w.place(W::id_FIELDS).bottom - w.place(W::id_FIELDS).top, fields.bottom - fields.top);
  EXPECT_GT(w.place(W::id_LAT_COL).right, lat.right);
  EXPECT_EQ(w.place(W::id_LAT_COL).left, lat.left);
  EXPECT_GT(w.place(W::id_Command1).top, convert.top);
  EXPECT_GT(w.place(W::id_Command1).top, w.place(W::id_FIELDS).bottom);
  EXPECT_EQ(grown.bottom - w.place(W::id_panel).bottom, client.bottom - panel.bottom);
  EXPECT_EQ(grown.right - w.place(W::id_panel).right, client.right - panel.right);
  EXPECT_EQ(overlapping(), before);
  ::SetWindowPos(w->hwnd(), nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
  RECT small{};
  ::GetWindowRect(w->hwnd(), &small);
  EXPECT_EQ(small.right - small.left, width);
  EXPECT_EQ(small.bottom - small.top, height);
}

// F1 lists the keys and leads to the About box, which the window's own
// menu has too; Ctrl+Q closes gridpin.
TEST(Win32LookAndKeys, KeysAboutAndCtrlQ) {
  Window w;
  w.dialogs.ask_answers.push_back(0);
  key(*w.w, WM_KEYDOWN, VK_F1);
  ASSERT_EQ(w.dialogs.messages.size(), 2u);
  EXPECT_EQ(w.dialogs.messages[0].text, keys_text());
  EXPECT_EQ(w.dialogs.messages[0].buttons, (std::vector<std::string>{"About gridpin", "OK"}));
  EXPECT_EQ(w.dialogs.messages[1].text, about_text());
  EXPECT_EQ(w.dialogs.messages[1].text.rfind("gridpin " GRIDPIN_VERSION, 0), 0u);
  ::SendMessageW(w->hwnd(), WM_SYSCOMMAND, 0x0010, 0);
  ASSERT_EQ(w.dialogs.messages.size(), 3u);
  EXPECT_EQ(w.dialogs.messages[2].text, about_text());
  holding({VK_CONTROL}, [&] { key(*w.w, WM_KEYDOWN, 'Q'); });
  pump(w.w.get());
  EXPECT_FALSE(::IsWindow(w->hwnd()));
}
