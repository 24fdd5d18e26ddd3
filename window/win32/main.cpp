// gridpin.exe: the window on Windows. `gridpin.exe FILE` opens with FILE
// chosen; --version (-V) and --help say so in a console the program was
// started from, or in a message box.

#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gridpin/version.h"
#include "gridpin/wide_text.h"
#include "win32_dialogs.h"
#include "win32_preferences.h"
#include "win32_window.h"

namespace {

// Says `text` where the user started the program from: the console of a
// Command Prompt, or a message box.
void say(const std::wstring& text) {
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    const std::string bytes = gridpin::narrow(text) + "\n";
    DWORD written = 0;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
      const std::wstring line = L"\r\n" + text + L"\r\n";
      ::WriteConsoleW(out, line.c_str(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
      ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    return;
  }
  ::MessageBoxW(nullptr, text.c_str(), L"gridpin", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  std::vector<std::wstring> args;
  int n = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 1; i < n; ++i) args.emplace_back(wide[i]);
    ::LocalFree(wide);
  }
  if (!args.empty() && (args[0] == L"--version" || args[0] == L"-V")) {
    say(L"gridpin " + gridpin::widen(GRIDPIN_VERSION));
    return 0;
  }
  if (!args.empty() && (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"/?")) {
    say(L"Usage: gridpin.exe [CSV_FILE]\r\nOpens the gridpin window, with CSV_FILE chosen when given.\r\n"
        L"For conversions from the Command Prompt use gridpin-convert.exe.");
    return 0;
  }

  gridpin::Win32Dialogs dialogs;
  // What the window remembers from one run to the next, under the user's
  // own key of the registry.
  gridpin::RegistryPreferences preferences;
  gridpin::WindowOptions options;
  options.preferences = &preferences;
  gridpin::Win32Window window(dialogs, options, show);
  dialogs.set_owner(window.hwnd());
  if (!args.empty()) window.choose_csv_when_shown(gridpin::narrow(args[0]));
  return gridpin::Win32Window::run_message_loop(window);
}
