#pragma once
// The header line: the field names, their number, and which fields the
// engine recognises by name.

#include <optional>
#include <string>
#include <string_view>

#include "gridpin/file_system.h"
#include "gridpin/state.h"

namespace gridpin {

/// Analyses the header line `csv` (trailing commas already gone): the
/// field names, their number, the nine positions (-1 when absent) and the
/// four has-flags. Field names compare in ASCII upper case, exactly; a
/// has-flag only says the upper-cased line contains a text somewhere, so it
/// can be true while its position is -1. The last matching field wins.
/// Reads hdop_field and poi_field of `settings`.
HeaderInfo process_header(std::string_view csv, const Settings& settings);

/// No analysis: no fields, every position -1, every flag false.
HeaderInfo cleared_header();

/// What load_header found: the analysis, or cleared_header() and the problem.
struct HeaderLoad {
  HeaderInfo info;
  /// "Cannot open PATH for reading: reason" or "PATH is empty: no header line".
  std::optional<std::string> problem;
};

/// Opens the file at `path` through `fso`, reads its first line, drops its
/// trailing commas and analyses it.
HeaderLoad load_header(TextFileSystem& fso, const std::string& path, const Settings& settings);

}  // namespace gridpin
