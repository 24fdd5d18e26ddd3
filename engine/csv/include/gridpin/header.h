#pragma once
// The header line: the field names, their number, and which fields the
// engine recognises by name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/file_system.h"
#include "gridpin/state.h"

namespace gridpin {

/// The field separator of the header line `line`: `setting` when it is not
/// 0; otherwise the first of ",", ";", tab and "|" that stands in the line
/// outside quotes, "," when none does.
char choose_separator(std::string_view line, char setting);

/// Analyses the header line `csv` (trailing commas already gone): the
/// separator (choose_separator with settings.csv_separator), the field
/// names, their number, the nine positions (-1 when absent) and the four
/// has-flags. Trailing separators go; quotes pair as in records, and a
/// separator between a pair does not split. Names are compared without the
/// spaces around them, in ASCII upper case, with the names of one table;
/// the names themselves keep their spaces. A has-flag only says the
/// upper-cased line contains a text somewhere, so it can be true while its
/// position is -1. The last matching field wins. Reads hdop_field,
/// poi_field and csv_separator of `settings`.
HeaderInfo process_header(std::string_view csv, const Settings& settings);

/// Whether the field name `name` is a recognised elevation name with a
/// unit of feet ("ALT(FT)", "height_ft"): its values are feet throughout.
bool is_feet_elevation(std::string_view name);

/// What the first data lines of a file tell when its latitude or longitude
/// was not recognised: that the header line itself looks like data (most
/// of its fields are numbers), or the names of the fields whose values all
/// read as coordinates, at least one with a fraction, a hemisphere letter
/// or minutes. Empty when both were recognised or there is nothing to say.
/// `data_lines` are raw lines after the header.
std::string coordinate_hint(const HeaderInfo& info, const std::vector<std::string>& data_lines);

/// Fills info.columns from the first data lines of the file (raw lines
/// after the header): what each field's values look like.
void analyse_columns(HeaderInfo& info, const std::vector<std::string>& data_lines);

/// No analysis: no fields, every position -1, every flag false.
HeaderInfo cleared_header();

/// What load_header found: the analysis, or cleared_header() and the problem.
struct HeaderLoad {
  HeaderInfo info;
  /// "Cannot open PATH for reading: reason" or "PATH is empty: no header line".
  std::optional<std::string> problem;
  /// coordinate_hint of the first data lines.
  std::string hint;
  /// What the analysis took on itself for the user to know: a header line
  /// found below other lines, or a file without one; empty otherwise.
  std::string note;
};

/// Opens the file at `path` through `fso`, reads its first line, drops its
/// trailing commas and analyses it, and reads the first data lines for what
/// their values show (analyse_columns). Where the header's names give no
/// latitude or longitude by the table of process_header, those lines are
/// looked at again (recognise_more): a header line further down (after a
/// title or a count line), a first line that is already data (the fields
/// are then called "Field 1" to "Field N"), and the names and values
/// recognise_more knows. Otherwise they give the hint.
HeaderLoad load_header(TextFileSystem& fso, const std::string& path, const Settings& settings);

/// Finds the latitude and longitude fields that process_header's table did
/// not, from the names other programs and languages give them and from the
/// first data lines (raw lines after the header): "lng", "@lat", "@lon",
/// "Breite", "Länge", "latitud", "longitudine", "широта", "долгота", ...;
/// a name holding one of those as a word ("start_lat", "centroid_lon",
/// "lat_deg") or after one letter ("ilat"), and "x" / "y" ("geom_x") when
/// the values are coordinates within range; one field holding both
/// (read_position: a pair, a WKT point), which is then both the latitude
/// and the longitude field. Never replaces what the table found.
void recognise_more(HeaderInfo& info, const std::vector<std::string>& data_lines);

}  // namespace gridpin
