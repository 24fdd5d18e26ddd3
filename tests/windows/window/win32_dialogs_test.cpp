// The Win32 dialogs the window asks with, answered through their own
// controls from a timer while they are up: a task dialog's buttons say
// what they do, Escape and the close box press the last one.

#include <gtest/gtest.h>
#include <windows.h>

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
