#pragma once
// Windows only: the command line as a Windows user types it in cmd.exe,
// which hands the program one string and leaves the splitting and the
// wildcards to the program.

#include <string>
#include <vector>

namespace gridpin {

/// One argument split off a command line, with where its wildcards stood.
struct SplitArgument {
  std::wstring text;
  /// A '*' or '?' outside quotes: a pattern to expand.
  bool has_wildcard = false;
  /// A '*' or '?' inside quotes: taken as typed, never expanded.
  bool quoted_wildcard = false;
};

/// Splits `command_line` as CommandLineToArgvW does (the first argument,
/// the program, by its own rule; then spaces and tabs outside quotes,
/// backslashes before a quote halved, three quotes in a row one literal
/// quote), also telling where each argument's wildcards stood.
std::vector<SplitArgument> split_command_line(const std::wstring& command_line);

/// The files a pattern such as `Logs\*.csv` or `day?.CSV` names, as cmd.exe
/// users expect of a program: wildcards in the last part only, '*' any
/// characters, '?' one character, letter case ignored, "*.*" every file;
/// folders and hidden or system files left out; the folder as typed
/// before each name; sorted by name, letter case ignored. Empty when none
/// matches.
std::vector<std::wstring> expand_wildcards(const std::wstring& pattern);

/// The program's arguments in UTF-8: split, each unquoted pattern (not an
/// option, nothing quoted in it) replaced by the files it names (".\" put
/// before a name that starts with "-") or kept as typed when it names none,
/// and "/?" standing for "--help".
std::vector<std::string> program_arguments(const std::wstring& command_line);

}  // namespace gridpin
