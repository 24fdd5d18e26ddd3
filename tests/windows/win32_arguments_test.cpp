// The command line as cmd.exe hands it over: split as Windows splits it,
// wildcards expanded as Windows users expect, "/?" for the help. Built into
// the unit tests of the Windows build and run under wine.

#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gridpin/wide_text.h"
#include "process.h"
#include "win32_arguments.h"

using namespace gridpin;
using gridpin::test::spit;
using gridpin::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Drops the wildcard flags, which the system's splitter has no counterpart for, so that the two
// lists can be compared.
std::vector<std::wstring> texts(const std::vector<SplitArgument>& args) {
  std::vector<std::wstring> out;
  for (const SplitArgument& a : args) out.push_back(a.text);
  return out;
}

// What the system's own splitter makes of `line`.
std::vector<std::wstring> system_split(const std::wstring& line) {
  std::vector<std::wstring> out;
  int n = 0;
  // The pointers and the strings share one block, so the texts are copied out first and a single
  // LocalFree releases everything.
  if (wchar_t** wide = ::CommandLineToArgvW(line.c_str(), &n)) {
    for (int i = 0; i < n; ++i) out.push_back(wide[i]);
    ::LocalFree(wide);
  }
  return out;
}

// Runs the rest of a test in `folder`, and goes back when done.
struct InFolder {
  explicit InFolder(const fs::path& folder) {
    ::GetCurrentDirectoryW(MAX_PATH, before);
    ::SetCurrentDirectoryW(folder.c_str());
  }
  // Runs on an early return from a failed ASSERT too. The tests declare InFolder after TempDir, so
  // it is destroyed first and the process has left the folder by then; Windows does not remove a
  // current directory.
  ~InFolder() { ::SetCurrentDirectoryW(before); }
  wchar_t before[MAX_PATH];
};

}  // namespace

TEST(WindowsCommandLine, SplitsAsTheSystemDoes) {
  // Backslashes count as escapes only before a quote. In the fourth line, three and a quote give
  // one backslash and a plain quote, two and a quote give one backslash and open a quoted part,
  // and the two in f\\g stay: p, a\"b, c\d e, f\\g.
  const wchar_t* lines[] = {
      L"gridpin-convert.exe a.csv b.csv",
      L"\"C:\\Program Files\\gridpin\\gridpin-convert.exe\" \"My Logs\\day 1.csv\"",
      L"C:\\gridpin\\gridpin-convert.exe   --type  both\t\"x.csv\"  ",
      L"p a\\\\\\\"b c\\\\\"d e\" f\\\\g",
      L"p \"a\"\"b\" \"\"\" \"\"\"\" x\"\"\"y",
      L"p \"\" last",
      L"p \"unclosed quote \\\\",
      L"p C:\\Logs\\ \"C:\\Logs\\\\\" \\\\server\\share\\*.csv",
      L"p Трек東.csv *.CSV \"day?.csv\" day\"?\".csv",
      L"\"p\"x y",
      L"p",
  };
  for (const wchar_t* line : lines) {
    SCOPED_TRACE(narrow(line));
    EXPECT_EQ(texts(split_command_line(line)), system_split(line));
  }
}

TEST(WindowsCommandLine, ToldWhereTheWildcardsStand) {
  struct Case {
    const wchar_t* argument;
    bool has_wildcard, quoted_wildcard;
  };
  // Quotes are gone from the split text, so the flags alone tell "*.csv" in quotes from a bare
  // one. What counts is whether the wildcard itself is quoted, not another part of the argument.
  const Case cases[] = {
      {L"*.csv", true, false},        {L"Logs\\day?.csv", true, false},
      {L"\"*.csv\"", false, true},    {L"\"My Logs\"\\*.csv", true, false},
      {L"day\"?\".csv", false, true}, {L"plain.csv", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.argument));
    // The first argument is the program's name, so the one under test is split[1].
    const std::vector<SplitArgument> split = split_command_line(std::wstring(L"p ") + c.argument);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[1].has_wildcard, c.has_wildcard);
    EXPECT_EQ(split[1].quoted_wildcard, c.quoted_wildcard);
  }
}

TEST(WindowsCommandLine, ExpandsWildcardsAsCmdUsersExpect) {
  TempDir dir;
  // c.csvx guards against matching short 8.3 names, by which the system's own search can find it
  // for *.csv.
  for (const char* name : {"b.csv", "A.CSV", "day1.csv", "day10.csv", "day2.CSV", "c.csvx", "notes", "x.y.csv"})
    spit(dir.path / name, "LAT,LON\r\n");
  spit(dir.path / L"Трек東.csv", "LAT,LON\r\n");
  spit(dir.path / L"ж.csv", "LAT,LON\r\n");
  spit(dir.path / L"😀.csv", "LAT,LON\r\n");
  spit(dir.path / "hidden.csv", "LAT,LON\r\n");
  ::SetFileAttributesW((dir.path / "hidden.csv").c_str(), FILE_ATTRIBUTE_HIDDEN);
  fs::create_directories(dir.path / "folder.csv");
  fs::create_directories(dir.path / "Sub Folder");
  spit(dir.path / "Sub Folder" / "in.csv", "LAT,LON\r\n");

  struct Case {
    const wchar_t* pattern;
    std::vector<std::wstring> expected;
  };
  // Hidden files and folders are left out, and case is ignored in matching and order; day10
  // precedes day2 because text is compared, not numbers. A ? takes one whole character, even 😀
  // with its two UTF-16 units. "*." finds names without a dot, and a wildcard in the folder part
  // finds nothing.
  const Case cases[] = {
      {L"*.csv",
       {L"A.CSV", L"b.csv", L"day1.csv", L"day10.csv", L"day2.CSV", L"x.y.csv", L"ж.csv", L"Трек東.csv", L"😀.csv"}},
      {L"day?.csv", {L"day1.csv", L"day2.CSV"}},
      {L"DAY*.Csv", {L"day1.csv", L"day10.csv", L"day2.CSV"}},
      {L"?.csv", {L"A.CSV", L"b.csv", L"ж.csv", L"😀.csv"}},
      {L"Тр*東.CSV", {L"Трек東.csv"}},
      {L"*.", {L"notes"}},
      {L"n*.*", {L"notes"}},
      {L"Sub Folder\\*.csv", {L"Sub Folder\\in.csv"}},
      {L"Sub Folder/i?.csv", {L"Sub Folder/in.csv"}},
      {L"*.kml", {}},
      {L"Sub*\\in.csv", {}},
      {L"Missing\\*.csv", {}},
  };
  InFolder here(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.pattern));
    EXPECT_EQ(expand_wildcards(c.pattern), c.expected);
  }
  // A whole path keeps its folder as typed.
  const std::wstring whole = dir.path.wstring() + L"\\d*1*.csv";
  // The second * matches nothing in day1.csv and "0" in day10.csv.
  EXPECT_EQ(expand_wildcards(whole),
            (std::vector<std::wstring>{dir.path.wstring() + L"\\day1.csv", dir.path.wstring() + L"\\day10.csv"}));
}

TEST(WindowsCommandLine, ProgramArgumentsExpandOnlyWhatIsTypedBare) {
  TempDir dir;
  for (const wchar_t* name : {L"one.csv", L"two.csv", L"Трек東.csv", L"-dash.txt"})
    spit(dir.path / name, "LAT,LON\r\n");
  struct Case {
    const wchar_t* line;
    std::vector<std::string> expected;
  };
  // A pattern without a match stays as typed, where expand_wildcards gives an empty list. "/?"
  // holds a wildcard itself but becomes --help, quoted or not. The file -dash.txt gains ".\" so
  // that it cannot be read as an option.
  const Case cases[] = {
      {L"gridpin-convert *.csv", {"gridpin-convert", "one.csv", "two.csv", "Трек東.csv"}},
      {L"gridpin-convert --type both ???.csv", {"gridpin-convert", "--type", "both", "one.csv", "two.csv"}},
      {L"gridpin-convert \"*.csv\"", {"gridpin-convert", "*.csv"}},
      {L"gridpin-convert *.kml", {"gridpin-convert", "*.kml"}},
      {L"gridpin-convert --fields=*.csv x", {"gridpin-convert", "--fields=*.csv", "x"}},
      {L"gridpin-convert /?", {"gridpin-convert", "--help"}},
      {L"gridpin-convert \"/?\"", {"gridpin-convert", "--help"}},
      {L"gridpin-convert Трек*", {"gridpin-convert", "Трек東.csv"}},
      {L"gridpin-convert *.txt", {"gridpin-convert", ".\\-dash.txt"}},
  };
  InFolder here(dir.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.line));
    EXPECT_EQ(program_arguments(c.line), c.expected);
  }
}
