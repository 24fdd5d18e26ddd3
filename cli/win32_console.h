#pragma once
// Windows only: the command line and the console at the program's edge.
// Inside, every text is UTF-8, as on Linux.

#include <string>
#include <vector>

namespace gridpin {

/// The program's arguments as UTF-8, in the argc/argv form CLI11 parses.
class Utf8Arguments {
 public:
  Utf8Arguments() = default;
  explicit Utf8Arguments(std::vector<std::string> args);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

/// Sets up the console for the run and returns the arguments. The
/// arguments come from GetCommandLineW, so a name outside the ANSI code
/// page (Трек東.csv) arrives whole, with their wildcards expanded and "/?"
/// read as --help (program_arguments). Standard output and error become binary,
/// so a line ends in "\n" as on Linux and a document sent there keeps its
/// bytes. What the program writes through std::cout and std::cerr goes to a
/// console as UTF-16 (WriteConsoleW), so that names print as they are, and
/// to a file or pipe as UTF-8 bytes; the console's own code page is UTF-8
/// for anything else, with escape sequences on (the progress line), and is
/// put back as it was when the program ends.
Utf8Arguments start_win32_console();

}  // namespace gridpin
