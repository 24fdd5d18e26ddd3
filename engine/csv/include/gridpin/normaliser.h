#pragma once
// One raw CSV data line into a normalised record: text that can go into KML
// element content as it is, and that splits into fields at every ",".

#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

/// Stands for a comma inside a quoted value. After the record's "<" have
/// been escaped no raw "<" is left, so this mark cannot be confused with
/// any character of the input ("¬", "ì" or "Ь" come through untouched).
inline constexpr char comma_placeholder = '<';

/// Normalises `file_data`, a line of a file whose fields are separated by
/// `separator`, into `out` (cleared first; its capacity is reused, so a
/// steady stream of records allocates nothing):
///  - "&", "<", ">" become "&amp;", "&lt;", "&gt;";
///  - double quotes pair strictly in order (first with second, third with
///    fourth, wherever they stand); each pair goes, and the separators
///    between them stay in the value; a last unpaired quote stays, and so
///    does everything after it;
///  - with "," as separator, a comma inside a pair becomes
///    comma_placeholder; with another separator, every "," of the line (a
///    decimal comma, a comma in a name) becomes comma_placeholder and every
///    separator outside a pair becomes ",", so the record splits as a
///    comma-separated one does;
///  - trailing commas go while the record has more fields than
///    `header_item_count`.
/// Returns the record's number of fields: its commas plus one, 0 for an
/// empty record. RecordSplitter splits records so.
count_t fix_csv_data(std::string_view file_data, count_t header_item_count, char separator, std::string& out);

}  // namespace gridpin
