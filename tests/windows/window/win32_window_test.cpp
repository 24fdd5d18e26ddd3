// The Win32 window driven through its own controls, in this process, as a
// user would drive it (CB_SETCURSEL, LB_SETSEL, BM_CLICK, WM_DROPFILES, a
// right click), the dialogs answered by the test: what it writes is what
// gridpin-convert.exe writes with the same choices (and that is the Linux
// build's bytes, RealLogs.WindowsBuildWritesTheLinuxBytes); a Cancel in the
// middle of a run keeps the earlier output; an output that cannot be
// written offers Save As. Run under wine, on an X display.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "process.h"
#include "test_files.h"
#include "win32_window_driver.h"

using namespace gridpin;
using namespace gridpin::test;
namespace fs = std::filesystem;

TEST(Win32Window, OpensAsDesigned) {
  Window w;
  // The prompt is the empty path box's cue, never its text.
  EXPECT_EQ(w.text(Win32Window::id_Text1), L"");
  wchar_t cue[128] = {};
  ::SendMessageW(w.at(Win32Window::id_Text1), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 128);
  EXPECT_EQ(std::wstring(cue), L"Press this button to select a CSV file ------------------------------>");
  EXPECT_EQ(w.text(Win32Window::id_LINE_COL), L"FF0000FF");
  EXPECT_EQ(w.text(Win32Window::id_LINE_WID), L"1");
  EXPECT_EQ(::SendMessageW(w.at(Win32Window::id_type_point), BM_GETCHECK, 0, 0), BST_CHECKED);
  // The points type: the path's controls and "Follow ground" greyed out.
  for (int id : {Win32Window::id_opt_tess, Win32Window::id_LINE_COL, Win32Window::id_LINE_WID, Win32Window::id_Label7,
                 Win32Window::id_Label8}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(::IsWindowEnabled(w.at(id)));
  }
  EXPECT_TRUE(::IsWindowEnabled(w.at(Win32Window::id_ICON_COL)));
  EXPECT_EQ(::GetFocus(), w.at(Win32Window::id_Command1));
  // Every caption fits its box: the layout grew with the font.
  for (int id : {Win32Window::id_Label7, Win32Window::id_type_both, Win32Window::id_opt_tess}) {
    SCOPED_TRACE(id);
    RECT r{};
    ::GetClientRect(w.at(id), &r);
    HDC dc = ::GetDC(w.at(id));
    ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(w.at(id), WM_GETFONT, 0, 0)));
    std::wstring caption = w.text(id);
    std::erase(caption, L'&');
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    ::ReleaseDC(w.at(id), dc);
    EXPECT_LE(size.cx, r.right);
  }
  // The window holds every control whole, the help text at the bottom.
  RECT client{};
  ::GetClientRect(w->hwnd(), &client);
  for (int id : {Win32Window::id_browse_csv, Win32Window::id_FIELDS, Win32Window::id_Command1, Win32Window::id_Text2}) {
    SCOPED_TRACE(id);
    RECT r{};
    ::GetWindowRect(w.at(id), &r);
    ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
  }
}

// gridpin.exe FILE, and "Open with": the file is chosen once the window is
// up and its messages run, as the browse button chooses it.
TEST(Win32Window, AFileNamedAtStartIsChosenOnceShown) {
  TempDir dir;
  spit(dir.path / L"Трек東.csv", "LAT,LON,NAME\r\n52.1,4.3,a\r\n");
  Window w;
  w->choose_csv_when_shown(utf8(dir.path / L"Трек東.csv"));
  EXPECT_EQ(w->model().fields().size(), 0u) << "not before the window runs";
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  EXPECT_EQ(w->model().fields(), (std::vector<std::string>{"LAT", "LON", "NAME"}));
  EXPECT_EQ(w.text(Win32Window::id_Text1), (dir.path / L"Трек東.csv").wstring());
  wchar_t caption[256] = {};
  ::GetWindowTextW(w->hwnd(), caption, 256);
  EXPECT_EQ(std::wstring(caption).rfind(L"Трек東.csv - gridpin v", 0), 0u) << narrow(caption);
}

// Tab follows the layout: the path and its button, the left column top
// to bottom, then the right one; the option buttons one stop (the selected
// one, the arrow keys move within them), greyed-out controls and the help
// none; Shift+Tab goes back the same way.
TEST(Win32Window, TabFollowsTheLayout) {
  using W = Win32Window;
  struct Case {
    const char* name;
    int downs;  // Down arrows at the option buttons
    std::vector<int> order;  // from Convert, round to Convert
  };
  const std::vector<int> start = {W::id_Text1,   W::id_browse_csv, W::id_LAT_COL,
                                  W::id_LON_COL, W::id_ELEV_COL,   W::id_NAME_COL};
  const std::vector<int> right = {W::id_FIELDS, W::id_output_options, W::id_Command1};
  const auto with = [&](std::vector<int> middle) {
    std::vector<int> order = start;
    order.insert(order.end(), middle.begin(), middle.end());
    order.insert(order.end(), right.begin(), right.end());
    return order;
  };
  const Case cases[] = {
      {"points", 0, with({W::id_ICON_COL, W::id_type_point})},
      {"path", 1, with({W::id_LINE_COL, W::id_LINE_WID, W::id_type_line, W::id_opt_tess})},
      {"both", 2, with({W::id_ICON_COL, W::id_LINE_COL, W::id_LINE_WID, W::id_type_both, W::id_opt_tess})},
  };
  TempDir dir;
  spit(dir.path / "Log.csv", "LAT,LON,NAME\r\n52.1,4.3,a\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.dialogs.file_answers.push_back(utf8(dir.path / "Log.csv"));
    w.click(W::id_browse_csv);
    ::SetFocus(w.at(W::id_Command1));
    // To the option buttons, and along them with the arrow keys.
    while (focused_id(w->hwnd()) != W::id_type_point) key(*w.w, WM_KEYDOWN, VK_TAB);
    for (int i = 0; i < c.downs; ++i) key(*w.w, WM_KEYDOWN, VK_DOWN);
    while (focused_id(w->hwnd()) != W::id_Command1) key(*w.w, WM_KEYDOWN, VK_TAB);
    std::vector<int> visited;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      key(*w.w, WM_KEYDOWN, VK_TAB);
      visited.push_back(focused_id(w->hwnd()));
    }
    EXPECT_EQ(visited, c.order);
    std::vector<int> back;
    holding({VK_SHIFT}, [&] {
      for (std::size_t i = 0; i < c.order.size(); ++i) {
        key(*w.w, WM_KEYDOWN, VK_TAB);
        back.push_back(focused_id(w->hwnd()));
      }
    });
    std::vector<int> expected(c.order.rbegin() + 1, c.order.rend());
    expected.push_back(W::id_Command1);
    EXPECT_EQ(back, expected);
    // The arrow keys ran the option buttons' handlers.
    EXPECT_EQ(::IsWindowEnabled(w.at(W::id_LINE_WID)) != FALSE, c.downs > 0);
    EXPECT_EQ(::IsWindowEnabled(w.at(W::id_ICON_COL)) != FALSE, c.downs != 1);
  }
}

// Each label's Alt letter moves to its box, an option button's chooses it,
// the output's form opens its menu, the panel's letters show its pages.
TEST(Win32Window, AltLettersMoveToTheirControls) {
  using W = Win32Window;
  TempDir dir;
  spit(dir.path / "Log.csv", "LAT,LON,NAME\r\n52.1,4.3,a\r\n");
  Window w;
  w.dialogs.file_answers.push_back(utf8(dir.path / "Log.csv"));
  w.click(W::id_browse_csv);
  struct Mnemonic {
    wchar_t letter;
    int control;
  };
  const Mnemonic mnemonics[] = {{L'l', W::id_LAT_COL},   {L'o', W::id_LON_COL},   {L'e', W::id_ELEV_COL},
                                {L'n', W::id_NAME_COL},  {L'd', W::id_FIELDS},    {L'i', W::id_ICON_COL},
                                {L'b', W::id_type_both}, {L'c', W::id_LINE_COL},  {L'w', W::id_LINE_WID},
                                {L'f', W::id_opt_tess},  {L's', W::id_type_line}, {L'p', W::id_type_point}};
  for (const Mnemonic& m : mnemonics) {
    SCOPED_TRACE(std::string(1, static_cast<char>(m.letter)));
    alt(*w.w, m.letter);
    EXPECT_EQ(focused_id(w->hwnd()), m.control);
  }
  EXPECT_EQ(w->model().type(), OutputType::points) << "Alt+P picked Points again";
  {
    MenuAnswer menu(w->hwnd(), {VK_ESCAPE});
    alt(*w.w, L'u');
    EXPECT_TRUE(menu.came_up);
  }
  const std::pair<wchar_t, Win32Window::Page> pages[] = {
      {L'r', W::page_first_rows}, {L'h', W::page_help}, {L't', W::page_track}};
  for (const auto& [letter, page] : pages) {
    SCOPED_TRACE(std::string(1, static_cast<char>(letter)));
    alt(*w.w, letter);
    EXPECT_EQ(w->page(), page);
  }
}

// Return or Enter presses the focused button (the output's form opens its
// menu), and Convert anywhere else; in the path box it only reads the path.
TEST(Win32Window, ReturnPressesTheFocusedButtonOrConvert) {
  using W = Win32Window;
  struct Case {
    const char* name;
    std::vector<wchar_t> alts;  // Alt letters first
    int focus;  // then the focus here; 0: leave it
    const char* result;  // converted, file dialog, menu, nothing
  };
  const Case cases[] = {
      {"on Convert", {}, W::id_Command1, "converted"},
      {"on the browse button", {}, W::id_browse_csv, "file dialog"},
      {"on the output's form", {}, W::id_output_options, "menu"},
      {"in the description list", {L'd'}, 0, "converted"},
      {"on an option button", {L's'}, 0, "converted"},
      {"in a column box", {L'n'}, 0, "converted"},
      {"in the path box", {}, W::id_Text1, "nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Log.csv", "LAT,LON,NAME\r\n52.1,4.3,a\r\n");
    Window w;
    w.dialogs.file_answers.push_back(utf8(dir.path / "Log.csv"));
    w.click(W::id_browse_csv);
    for (wchar_t letter : c.alts) alt(*w.w, letter);
    if (c.focus) ::SetFocus(w.at(c.focus));
    MenuAnswer menu(w->hwnd(), {VK_ESCAPE});
    key(*w.w, WM_KEYDOWN, VK_RETURN);
    const std::string result = fs::exists(dir.path / "log.kml")      ? "converted"
                               : w.dialogs.file_requests.size() == 2 ? "file dialog"
                               : menu.came_up                        ? "menu"
                                                                     : "nothing";
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(w.dialogs.messages.size(), result == "converted" ? 1u : 0u);
  }
}

// Each case: a file, what the user does in the window, and the options of
// gridpin-convert that say the same.
TEST(Win32Window, WritesWhatGridpinConvertWrites) {
  struct Case {
    const char* name;
    std::string csv;
    std::function<void(Window&)> act;
    std::vector<std::string> options;
  };
  const std::string shapes_log =
      "INDEX,RCR,DATE,TIME,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,HDOP\r\n"
      "1,B,2024/05/01,10:00:00,51.311770,N,12.413179,E,146.5 m,0.9\r\n"
      "2,T,2024/05/01,10:00:01,51.311807,N,12.412898,E,147 m,12.5\r\n"
      "3,B,2024/05/01,10:00:02,51.312158,S,12.412265,W,148 m,1.1\r\n";
  const Case cases[] = {
      {"recognised, points",
       "LAT,LONG,NAME,TIME\r\n52.1,4.3,Home,10:00\r\n52.2,4.4,Work,11:00\r\n",
       [](Window&) {},
       {}},
      {"any letter case, both, follow ground, width 3",
       "Latitude,Longitude,Height,Icon\r\n52.1,4.3,12,red\r\n52.2,4.4,13 ft,blue\r\n",
       [](Window& w) {
         w.click(Win32Window::id_type_both);
         w.click(Win32Window::id_opt_tess);
         w.pick(Win32Window::id_LINE_WID, 3);
       },
       {"--type", "both", "--follow-ground", "--line-width", "3"}},
      {"nothing recognised: columns picked, a field left out of the description",
       "A,B,C\r\n1,52.1,4.3\r\n2,52.2,4.4\r\n",
       [](Window& w) {
         w.pick(Win32Window::id_LAT_COL, 1);
         w.pick(Win32Window::id_LON_COL, 2);
         w.pick(Win32Window::id_NAME_COL, 0);
         w.describe(0, false);
       },
       {"--lat", "B", "--lon", "C", "--name", "A", "--fields", "B,C"}},
      {"a logger's export in line mode",
       shapes_log,
       [](Window& w) { w.click(Win32Window::id_type_line); },
       {"--type", "line"}},
      {"a right click inverts the description",
       shapes_log,
       [](Window& w) {
         w.describe(1, false);
         w.right_click_fields();
       },
       {"--fields", "RCR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "Log.csv", c.csv);
    Window w;
    w.dialogs.file_answers.push_back(utf8(dir.path / "Log.csv"));
    w.click(Win32Window::id_browse_csv);
    c.act(w);
    w.click(Win32Window::id_Command1);
    ASSERT_FALSE(w.dialogs.messages.empty());
    EXPECT_NE(w.dialogs.messages.back().text.find("Finished!"), std::string::npos) << w.dialogs.messages.back().text;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "cli.kml", "Log.csv"});
    ASSERT_EQ(run_converter(dir.path, args), 0);
    EXPECT_TRUE(slurp(dir.path / "log.kml") == slurp(dir.path / "cli.kml"));
  }
}

// The real logger exports, dropped on the window, in every output type.
TEST(Win32Window, RealLogsWriteWhatGridpinConvertWrites) {
  const fs::path real = GRIDPIN_REALDATA;
  if (!fs::exists(real)) GTEST_SKIP() << "no real logs beside the project";
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(real))
    if (e.path().extension() == ".csv") logs.push_back(e.path());
  ASSERT_FALSE(logs.empty());
  const std::pair<int, const char*> types[] = {
      {Win32Window::id_type_point, "points"}, {Win32Window::id_type_line, "line"}, {Win32Window::id_type_both, "both"}};
  for (const fs::path& log : logs) {
    for (const auto& [button, type] : types) {
      SCOPED_TRACE(log.filename().string() + " " + type);
      TempDir dir;
      fs::copy_file(log, dir.path / log.filename());
      Window w;
      w.drop(dir.path / log.filename());
      EXPECT_EQ(w.text(Win32Window::id_Text1), (dir.path / log.filename()).wstring());
      w.click(button);
      w.click(Win32Window::id_Command1);
      ASSERT_EQ(run_converter(dir.path, {"--type", type, "-o", "cli.kml", log.filename().string()}), 0);
      const fs::path written = dir.path / fs::path(log.filename()).replace_extension(".kml");
      EXPECT_TRUE(slurp(written) == slurp(dir.path / "cli.kml"));
    }
  }
}

namespace {

// What a timer does once the progress dialog is up.
std::function<void(HWND)> on_progress;
Win32Window* timed_window = nullptr;

void CALLBACK watch_progress(HWND, UINT, UINT_PTR id, DWORD) {
  if (!timed_window || !timed_window->progress_window()) return;
  ::KillTimer(nullptr, id);
  on_progress(timed_window->progress_window());
}

}  // namespace

TEST(Win32Window, CancelInTheMiddleKeepsTheEarlierOutput) {
  TempDir dir;
  std::string log = "LAT,LON,NAME\r\n";
  for (int i = 0; i < 200000; ++i) log += "52." + std::to_string(i) + ",4.3,p" + std::to_string(i) + "\r\n";
  spit(dir.path / "big.csv", log);
  spit(dir.path / "big.kml", "the earlier output");
  // Reading waits past the first megabyte until the test has pressed
  // Cancel in the progress dialog.
  DiskFileSystem disk;
  Gate gate;
  GatedFileSystem gated(disk, std::size_t{1} << 20, gate);
  WindowOptions options;
  options.fso = &gated;
  options.progress_delay = std::chrono::milliseconds(0);
  Window w(options);
  w.dialogs.file_answers.push_back(utf8(dir.path / "big.csv"));
  w.click(Win32Window::id_browse_csv);
  bool controls_greyed = false;
  timed_window = w.w.get();
  on_progress = [&](HWND progress) {
    controls_greyed = !::IsWindowEnabled(w.at(Win32Window::id_Command1));
    ::SendMessageW(::GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    gate.open();
  };
  ::SetTimer(nullptr, 0, 20, &watch_progress);
  w.click(Win32Window::id_Command1);
  timed_window = nullptr;
  gate.open();
  EXPECT_TRUE(controls_greyed);
  EXPECT_EQ(w->progress_window(), nullptr);
  EXPECT_TRUE(::IsWindowEnabled(w.at(Win32Window::id_Command1)));
  EXPECT_FALSE(::IsWindowEnabled(w.at(Win32Window::id_LINE_COL))) << "the points type's states come back";
  ASSERT_FALSE(w.dialogs.messages.empty());
  EXPECT_EQ(w.dialogs.messages.back().text, "Conversion cancelled");
  EXPECT_EQ(slurp(dir.path / "big.kml"), "the earlier output");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"big.csv", "big.kml"}));
}

TEST(Win32Window, AnOutputThatCannotBeWrittenOffersSaveAs) {
  struct Case {
    const char* name;
    int answer;  // 0 Save As, 1 OK
    bool picked;  // a place picked in the save dialog
  };
  const Case cases[] = {{"Save As, picked", 0, true}, {"Save As, cancelled", 0, false}, {"OK", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.path / "track.csv", "LAT,LON\r\n52.1,4.3\r\n");
    spit(dir.path / "track.kml", "kept");
    ::SetFileAttributesW((dir.path / "track.kml").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(dir.path / "elsewhere");
    Window w;
    w.dialogs.file_answers.push_back(utf8(dir.path / "track.csv"));
    w.click(Win32Window::id_browse_csv);
    w.dialogs.ask_answers.push_back(c.answer);
    if (c.picked) w.dialogs.save_answers.push_back(utf8(dir.path / "elsewhere" / "track.kml"));
    w.click(Win32Window::id_Command1);
    ASSERT_FALSE(w.dialogs.messages.empty());
    const Message& m = w.dialogs.messages[0];
    EXPECT_NE(m.text.find("track.kml for writing"), std::string::npos) << m.text;
    EXPECT_EQ(m.buttons, (std::vector<std::string>{"Save As\u2026", "OK"}));
    EXPECT_EQ(w.dialogs.save_requests.size(), c.answer == 0 ? 1u : 0u);
    EXPECT_EQ(fs::exists(dir.path / "elsewhere" / "track.kml"), c.picked);
    ::SetFileAttributesW((dir.path / "track.kml").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(slurp(dir.path / "track.kml"), "kept");
  }
}
