#pragma once
// The data lines of a chunk, each split into its fields: the lines
// LineSplitter gives, normalised by fix_csv_data and cut at every ",", the
// comma placeholders turned back into ",". A comma-separated line of
// printable ASCII with no quote and no markup, nearly every line of a
// logger, is found and split in one scan, its fields left where they stand;
// any other line goes through LineSplitter and, unless it has nothing to
// rewrite, fix_csv_data.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/record_fields.h"
#include "gridpin/state.h"
#include "gridpin/text_reader.h"

namespace gridpin {

class RecordSplitter {
 public:
  enum class Line { end, empty, record };

  explicit RecordSplitter(count_t header_item_count = 0, char separator = ',')
      : header_item_count_(header_item_count), separator_(separator) {}
  /// Starts on `text`, whole lines as TextReader::ReadChunk gives them; it
  /// must outlive the use.
  void reset(std::string_view text) { rest_ = text; }
  /// The next line: Line::end after the last one, Line::empty for a line
  /// with nothing in it, else Line::record, with `count` what fix_csv_data
  /// gives for the line (0 when all that is left of it is one empty field)
  /// and `fields` its fields (valid until the next call
  /// and while the text lasts).
  Line next(count_t& count, RecordFields& fields);

 private:
  Line through_line_splitter(count_t& count, RecordFields& fields);

  count_t header_item_count_;
  char separator_;
  std::string_view rest_;
  LineSplitter lines_;
  std::string scratch_;
  std::vector<std::string_view> views_;
};

}  // namespace gridpin
