/*
 * Gives the tests scratch folders, whole-file reads and writes, generated logs and a way to run a
 * program and collect what it printed. run_program builds on the rest: a TempDir of its own holds
 * the child's two output files, and slurp reads them once the child has ended. Which converter the
 * tests run hangs on one environment variable, read afresh at each call.
 */
#include "process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <random>
#endif

namespace gridpin::test {

namespace fs = std::filesystem;

std::string converter(const char* built) {
  const char* wine = std::getenv("GRIDPIN_CONVERT_WINE");
  // A variable that is set but empty counts as unset, here and in converter_is_windows, so the two
  // agree.
  return wine && *wine ? wine : built;
}

bool converter_is_windows() {
  const char* wine = std::getenv("GRIDPIN_CONVERT_WINE");
  return wine && *wine;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::string log_rows(std::size_t size) {
  std::string s;
  // The size is checked before each row, so the text ends on a whole row and may pass `size` by
  // part of one; a size of 0 gives no rows.
  for (int i = 0; s.size() < size; ++i) s += std::to_string(i) + ",52." + std::to_string(i % 9973) + ",4.3,12 m\r\n";
  return s;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".part-") != std::string::npos) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

#ifdef _WIN32
// In the user's temporary folder under a random name, made only if new:
// tests of one run and of parallel runs never meet.
TempDir::TempDir() {
  static std::random_device random;
  for (;;) {
    path = fs::temp_directory_path() / ("gridpin-test-" + std::to_string(random()));
    if (fs::create_directory(path)) return;
  }
}
#else
TempDir::TempDir() {
  char tmpl[] = "/tmp/gridpin-test-XXXXXX";
  path = ::mkdtemp(tmpl);
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // A folder without write permission would keep its entries, so the owner's rights come back
  // before the removal. Errors go to `ec` because a destructor must not throw.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(path)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

#ifndef _WIN32
Ran run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
  // The output goes to files, not pipes, so the child can print any amount without waiting for a
  // reader. The folder goes when this function returns, after both files are read.
  TempDir capture;
  const fs::path out = capture.path / "out", err = capture.path / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    // Status 127 stands for a program that never started: the folder could not be entered or execv
    // returned.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Ran r;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status, so the -1 set by Ran stays.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}
#endif

}  // namespace gridpin::test
