#pragma once
// The header line: the field names, their number, and which fields the
// engine recognises by name.

#include <optional>
#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

/// Analyses the header line `csv` (trailing commas already gone): sets
/// header, header_item_count, the nine positions (-1 when absent) and the
/// four has-flags. Field names compare in ASCII upper case, exactly; a
/// has-flag only says the upper-cased line contains a text somewhere, so it
/// can be true while its position is -1. The last matching field wins.
/// Reads hdop_field and poi_field. Returns true.
bool process_header(ConversionState& state, std::string_view csv);

/// Forgets any earlier analysis: no fields, every position -1, every flag false.
void clear_header(ConversionState& state);

/// Opens the file at `path` through state.fso, reads its first line, drops
/// its trailing commas and analyses it. On failure the earlier results are
/// cleared and the problem is returned:
/// "Cannot open PATH for reading: reason" or "PATH is empty: no header line".
std::optional<std::string> load_header(ConversionState& state, const std::string& path);

}  // namespace gridpin
