#include "gridpin/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "temporary_names.h"

namespace gridpin {

namespace {

// Slots a signal handler can read without locks or allocation: a name is
// written while its slot is claimed but not yet live, and only live names
// are removed.
constexpr int slot_count = 64;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 claimed, 2 live
  char path[4096];
};
Slot slots[slot_count];

extern "C" void remove_and_end(int sig) {
  for (Slot& slot : slots)
    if (slot.state.load() == 2) ::unlink(slot.path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int remember_temporary(const std::string& path) {
  if (path.size() >= sizeof(Slot::path)) return -1;
  for (int i = 0; i < slot_count; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0 && slot < slot_count) slots[slot].state.store(0);
}

void remove_temporaries_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = remove_and_end;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that was ignored when the program started (nohup) stays so.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace gridpin
