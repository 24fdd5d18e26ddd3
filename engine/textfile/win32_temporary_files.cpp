// Windows has no SIGINT or SIGTERM to catch: Ctrl+C, Ctrl+Break, closing
// the console window, logging off and shutting down reach a console program
// as control events, on a thread of their own. The handler removes the
// named temporary files, then lets the event end the program as it would
// have. Each such file is open with delete sharing, so it can be deleted
// while the run still writes it; the system removes it once the handle is
// closed, at the latest when the program ends.

#include <windows.h>

#include "gridpin/temporary_files.h"
#include "gridpin/wide_text.h"
#include "temporary_names.h"

namespace gridpin {

namespace {

// Constant-initialised, so that start-up touches none of its pages.
constinit TemporaryNameTable<wchar_t> names;

BOOL WINAPI remove_and_end(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: names.remove_live([](const wchar_t* path) { ::DeleteFileW(path); }); break;
    default: break;
  }
  // Not handled: the next handler, the system's, ends the program.
  return FALSE;
}

}  // namespace

int remember_temporary(const std::string& path) {
  const std::wstring wide = widen(path);
  return names.remember(wide.c_str(), wide.size());
}

void forget_temporary(int slot) { names.forget(slot); }

void remove_temporaries_on_signals() { ::SetConsoleCtrlHandler(remove_and_end, TRUE); }

}  // namespace gridpin
