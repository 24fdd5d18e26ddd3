#include "gridpin/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include "temporary_names.h"

namespace gridpin {

namespace {

// Constant-initialised: a table built at start-up would touch each of its
// 64 pages (a fault and a page of zeros each) in every run, even one that
// makes no temporary file.
constinit TemporaryNameTable<char> names;

extern "C" void remove_and_end(int sig) {
  names.remove_live([](const char* path) { ::unlink(path); });
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

int remember_temporary(const std::string& path) { return names.remember(path.c_str(), path.size()); }

void forget_temporary(int slot) { names.forget(slot); }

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
