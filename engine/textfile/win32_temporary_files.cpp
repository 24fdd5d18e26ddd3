// Windows has no SIGINT or SIGTERM to catch: Ctrl+C, Ctrl+Break, closing
// the console window, logging off and shutting down reach a console program
// as control events, on a thread of their own. The handler removes the
// named temporary files, then lets the event end the program as it would
// have. Each such file is open with delete sharing, so it can be deleted
// while the run still writes it; the system removes it once the handle is
// closed, at the latest when the program ends.

#include <windows.h>

#include <atomic>
#include <cstring>

#include "gridpin/temporary_files.h"
#include "gridpin/wide_text.h"
#include "temporary_names.h"

namespace gridpin {

namespace {

// As on POSIX: a name is written while its slot is claimed but not yet
// live, and only live names are removed; the handler takes no lock and
// makes no allocation.
constexpr int slot_count = 64;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 claimed, 2 live
  wchar_t path[4096];
};
Slot slots[slot_count];

BOOL WINAPI remove_and_end(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      for (Slot& slot : slots)
        if (slot.state.load() == 2) ::DeleteFileW(slot.path);
      break;
    default: break;
  }
  // Not handled: the next handler, the system's, ends the program.
  return FALSE;
}

}  // namespace

int remember_temporary(const std::string& path) {
  const std::wstring wide = widen(path);
  if (wide.size() >= sizeof(Slot::path) / sizeof(wchar_t)) return -1;
  for (int i = 0; i < slot_count; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(slots[i].path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
      slots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < slot_count) slots[slot].state.store(0);
}

void remove_temporaries_on_signals() { ::SetConsoleCtrlHandler(remove_and_end, TRUE); }

}  // namespace gridpin
