// The Win32 dialogs the window asks with, answered through their own
// controls from a timer while they are up: a task dialog's buttons say
// what they do, Escape and the close box press the last one; the finished
// box with its drawing, and the box that asks for a number.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gridpin/wide_text.h"
#include "win32_dialogs.h"

using namespace gridpin;

namespace {

// What the timer does to the box once it is up: the caption of the button
// to press, or empty for Escape.
std::wstring press;
bool done = false;

BOOL CALLBACK press_button(HWND child, LPARAM) {
  wchar_t text[256] = {};
  ::GetWindowTextW(child, text, 256);
  if (press == text) {
    ::SendMessageW(child, BM_CLICK, 0, 0);
    done = true;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK answer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = ::FindWindowW(nullptr, L"gridpin dialogs test");
  if (!box || done) return;
  ::KillTimer(nullptr, id);
  if (press.empty()) {
    ::PostMessageW(::GetFocus() ? ::GetFocus() : box, WM_KEYDOWN, VK_ESCAPE, 0);
    done = true;
  } else {
    ::EnumChildWindows(box, press_button, 0);
  }
}

}  // namespace

TEST(Win32Dialogs, AskSaysWhichButtonWasPressed) {
  struct Case {
    std::vector<std::string> buttons;
    const wchar_t* press;  // empty: Escape
    int expected;
  };
  const Case cases[] = {
      {{"Save As\u2026", "OK"}, L"Save As\u2026", 0},
      {{"Save As\u2026", "OK"}, L"OK", 1},
      {{"Save As\u2026", "OK"}, L"", 1},
      {{"Open folder", "Open", "OK"}, L"Open", 1},
      {{"Open folder", "Open", "OK"}, L"Open folder", 0},
      {{"Open folder", "Open", "OK"}, L"", 2},
      {{"Cancel conversion", "Keep converting"}, L"Cancel conversion", 0},
  };
  Win32Dialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.press));
    press = c.press;
    done = false;
    ::SetTimer(nullptr, 0, 50, &answer);
    EXPECT_EQ(dialogs.ask("What now?", "gridpin dialogs test", Dialogs::Icon::information, c.buttons), c.expected);
    EXPECT_TRUE(done);
  }
}

namespace {

// Steps taken in the box once it is up, one a tick, each with the box.
std::vector<std::function<void(HWND)>> steps;
std::size_t step = 0;

void CALLBACK take_steps(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = ::FindWindowW(nullptr, L"gridpin dialogs test");
  if (!box) return;
  // The last step closes the box: no tick after it.
  if (step + 1 >= steps.size()) ::KillTimer(nullptr, id);
  if (step < steps.size()) steps[step++](box);
}

HWND child_of_class(HWND box, const wchar_t* kind) {
  HWND found = nullptr;
  for (HWND h = ::GetWindow(box, GW_CHILD); h && !found; h = ::GetWindow(h, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    ::GetClassNameW(h, name, 64);
    if (::lstrcmpiW(name, kind) == 0) found = h;
  }
  return found;
}

void click(HWND box, const wchar_t* caption) {
  press = caption;
  done = false;
  ::EnumChildWindows(box, press_button, 0);
}

void type_number(HWND box, const wchar_t* text) { ::SetWindowTextW(child_of_class(box, L"Edit"), text); }

}  // namespace

// The finished box draws the track beside its text; a button says which
// was pressed, Escape the last.
TEST(Win32Dialogs, TheFinishedBoxDrawsTheTrack) {
  TrackSketch sketch;
  sketch.points = {{0, 0}, {0.5, 0.8}, {1, 1}};
  sketch.positions = 3;
  struct Case {
    const wchar_t* press;  // empty: Escape
    int expected;
  };
  Win32Dialogs dialogs;
  for (const Case& c : {Case{L"Open", 1}, Case{L"Open folder", 0}, Case{L"", 2}}) {
    SCOPED_TRACE(narrow(c.press));
    bool drawn = false;
    std::wstring said;
    step = 0;
    steps = {[&](HWND box) {
      drawn = child_of_class(box, L"gridpin.Track") != nullptr;
      wchar_t text[256] = {};
      ::GetWindowTextW(child_of_class(box, L"Static"), text, 256);
      said = text;
      if (*c.press) {
        click(box, c.press);
      } else {
        ::PostMessageW(::GetFocus() ? ::GetFocus() : box, WM_KEYDOWN, VK_ESCAPE, 0);
      }
    }};
    ::SetTimer(nullptr, 0, 50, &take_steps);
    EXPECT_EQ(dialogs.ask_with_sketch("Finished!", "gridpin dialogs test", Dialogs::Icon::information,
                                      {"Open folder", "Open", "OK"}, sketch),
              c.expected);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(said, L"Finished!");
  }
}

// The number box takes a whole number within its bounds; another keeps the
// box up; Cancel or Escape takes none.
TEST(Win32Dialogs, TheNumberBoxTakesOnlyNumbersWithinItsBounds) {
  struct Case {
    const char* name;
    std::vector<std::function<void(HWND)>> steps;
    std::optional<int> expected;
  };
  const auto typed = [](const wchar_t* text) { return [=](HWND box) { type_number(box, text); }; };
  const auto ok = [](HWND box) { click(box, L"OK"); };
  const auto still_up_then_cancel = [](HWND box) {
    EXPECT_TRUE(::IsWindowVisible(box));
    click(box, L"Cancel");
  };
  const Case cases[] = {
      {"as it was", {ok}, 10},
      {"a number within", {typed(L"25"), ok}, 25},
      {"the lowest", {typed(L"1"), ok}, 1},
      {"above the highest, then within", {typed(L"100000"), ok, typed(L"7"), ok}, 7},
      {"below the lowest, then Cancel", {typed(L"0"), ok, still_up_then_cancel}, std::nullopt},
      {"empty, then Cancel", {typed(L""), ok, still_up_then_cancel}, std::nullopt},
      {"Escape",
       {[](HWND box) { ::PostMessageW(::GetFocus() ? ::GetFocus() : box, WM_KEYDOWN, VK_ESCAPE, 0); }},
       std::nullopt},
  };
  Win32Dialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    step = 0;
    steps = c.steps;
    ::SetTimer(nullptr, 0, 80, &take_steps);
    EXPECT_EQ(dialogs.ask_number("Records above this are left out.", "gridpin dialogs test", 10, 1, 99), c.expected);
    EXPECT_EQ(step, c.steps.size()) << "every step taken";
  }
}
