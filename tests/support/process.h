#pragma once
// Runs a program for the tests and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace gridpin::test {

struct Ran {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

/// Runs `program` with `args` in `folder`, without a terminal on any stream.
/// POSIX only: the Windows build's programs are run by the tests hosted on
/// Linux (converter()).
Ran run_program(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder);

/// The gridpin-convert that the tests of the program run: `built`, the one
/// of this build, or the one GRIDPIN_CONVERT_WINE names, a script that runs
/// the Windows build's .exe through wine (scripts/test windows sets it).
std::string converter(const char* built);
/// True when converter() is the Windows build: cases that only POSIX can
/// stage (umask, /dev/full, ulimit) are skipped, Windows cases run.
bool converter_is_windows();

/// Records of a logger's export, about `size` bytes of them (an index, a
/// position and a height, CR LF each), for the header
/// "INDEX,LATITUDE,LONGITUDE,HEIGHT": logs of any length to convert.
std::string log_rows(std::size_t size);
inline constexpr const char* log_header = "INDEX,LATITUDE,LONGITUDE,HEIGHT\r\n";

/// The hidden temporary files (".<name>.part-...") in `folder`, sorted.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder);

std::string slurp(const std::filesystem::path& file);
void spit(const std::filesystem::path& file, const std::string& text);

/// A fresh folder under /tmp (on Windows, the user's temporary folder),
/// removed with everything in it at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// The names in the folder, sorted.
  std::vector<std::string> names() const;
};

}  // namespace gridpin::test
