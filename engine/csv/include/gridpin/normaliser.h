#pragma once
// One raw CSV data line into a normalised record: text that can go into KML
// element content as it is, and that splits into fields at every ",".

#include <string>
#include <string_view>
#include <vector>

#include "gridpin/state.h"

namespace gridpin {

/// Stands for a comma inside a quoted value. After the record's "<" have
/// been escaped no raw "<" is left, so this mark cannot be confused with
/// any character of the input ("¬", "ì" or "Ь" come through untouched).
inline constexpr char comma_placeholder = '<';

/// Normalises `file_data` into `out` (cleared first; its capacity is
/// reused, so a steady stream of records allocates nothing):
///  - "&", "<", ">" become "&amp;", "&lt;", "&gt;";
///  - double quotes pair strictly in order (first with second, third with
///    fourth, wherever they stand); each pair goes, and the commas between
///    them become comma_placeholder; a last unpaired quote stays, and so
///    does everything after it;
///  - trailing commas go while the record has more fields than
///    `header_item_count`.
/// Returns the record's number of fields (as count_fields would).
count_t fix_csv_data(std::string_view file_data, count_t header_item_count, std::string& out);

/// The same for a file whose fields are separated by `separator`: quotes
/// pair the same way; every `separator` outside a pair becomes ",", and
/// every "," of the line (a decimal comma, a comma in a name) becomes
/// comma_placeholder, so the record splits as a comma-separated one does.
/// A "," separator takes the road above.
count_t fix_separated_data(std::string_view file_data, count_t header_item_count, char separator, std::string& out);

/// fix_csv_data or fix_separated_data, as `separator` says. Inline, so the
/// comma-separated record costs no more than it ever did.
inline count_t fix_csv_data(std::string_view file_data, count_t header_item_count, char separator, std::string& out) {
  return separator == ',' ? fix_csv_data(file_data, header_item_count, out)
                          : fix_separated_data(file_data, header_item_count, separator, out);
}

/// The same, returning a new string.
std::string fix_csv_data(std::string_view file_data, count_t header_item_count);

/// Fields of a normalised record: the number of commas plus one, 0 for an
/// empty record.
count_t count_fields(std::string_view record);

/// Splits the normalised record `record` at every "," into `fields`
/// (reused), empty fields kept, and turns every comma_placeholder back into
/// "," in place. The views point into `record`.
void split_record(std::string& record, std::vector<std::string_view>& fields);

/// fix_csv_data and split_record in one: the same count, and in `fields`
/// the same fields. A comma-separated line with nothing to rewrite (no
/// quote, "&", "<" or ">"), nearly every line of a logger, is its own
/// record: it is split where it stands in one scan, and the fields point
/// into `file_data`. Any other line is normalised into `scratch` (reused)
/// and split there. An empty record gives one empty field, as split_record
/// does.
count_t fix_and_split(std::string_view file_data, count_t header_item_count, char separator, std::string& scratch,
                      std::vector<std::string_view>& fields);

}  // namespace gridpin
