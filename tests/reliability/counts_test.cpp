// A logger left running for years writes billions of lines: no counter,
// line number or field position may wrap. Tested on the types and on the
// code that carries the counts, without a giant file.

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

#include "gridpin/kml_writer.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/record_splitter.h"
#include "gridpin/run.h"
#include "gridpin/state.h"

namespace gridpin {
namespace {

// Pins counts and field positions to signed 64-bit types at compile time, then passes huge values
// through the report text, point numbering, progress and column selection. The values are set
// directly or given as a starting number, so two short records are the most that any test parses.
// The tests share one constant and no state.
static_assert(std::is_signed_v<count_t> && sizeof(count_t) == 8);
static_assert(std::is_signed_v<position_t> && sizeof(position_t) == 8);
static_assert(std::is_same_v<decltype(HeaderInfo::header_item_count), count_t>);
static_assert(std::is_same_v<decltype(RunReport::csv_line_count_l), count_t>);
static_assert(std::is_same_v<decltype(HeaderInfo::pos_lat), position_t>);
static_assert(std::is_same_v<decltype(Selections::LAT_COL), position_t>);
static_assert(std::is_same_v<decltype(RunReport::problem_count), count_t>);
static_assert(std::is_same_v<decltype(RunReport::csv_line_count_p), count_t>);
// The call sits inside sizeof and is never evaluated, so no reader has to be built.
static_assert(sizeof(std::declval<TextReader&>().line_number()) == 8);
static_assert(sizeof(Progress::bytes_done) == 8 && sizeof(Progress::bytes_total) == 8);

constexpr count_t three_billion = 3'000'000'000;

TEST(Counts, TotalsPastFourBillionAreWrittenWhole) {
  RunReport r;
  // Each total fits in 32 unsigned bits but the sum does not: cut to 32 bits, it would read
  // 1705032704.
  r.csv_line_count_p = three_billion;
  r.csv_line_count_l = three_billion;
  EXPECT_EQ(r.processed_text(), "Processed 6000000000 records");
  // The maximum is odd, so halving rounds down and the sum ends one below it, without signed
  // overflow.
  r.csv_line_count_p = std::numeric_limits<count_t>::max() / 2;
  r.csv_line_count_l = std::numeric_limits<count_t>::max() / 2;
  EXPECT_EQ(r.processed_text(), "Processed 9223372036854775806 records");
}

TEST(Counts, UnnamedPointsAreNumberedPastFourBillion) {
  HeaderInfo header;
  header.header = {"lat", "lon"};
  header.header_item_count = 2;
  const Settings settings;
  Selections sel;
  sel.LAT_COL = 0;
  sel.LON_COL = 1;
  KmlChunk chunk;
  KmlWriter kml(header, settings, sel);
  kml.write_into(chunk);
  RecordSplitter records(header.header_item_count, ',');
  records.reset("52.1,4.3\r\n52.2,4.4\r\n");
  RecordFields fields;
  count_t count = 0;
  while (records.next(count, fields) != RecordSplitter::Line::end) ASSERT_TRUE(kml.process_csv_point(fields));
  std::string out;
  // The first point number is supplied only here, when the chunk is written out; the second point
  // counts on from it.
  write_numbered(chunk, three_billion, [&](std::string_view piece) { out += piece; });
  EXPECT_NE(out.find("<name>Point 3000000000</name>"), std::string::npos);
  EXPECT_NE(out.find("<name>Point 3000000001</name>"), std::string::npos);
}

TEST(Counts, ProgressOfATerabyteInputStaysInRange) {
  const std::uint64_t terabyte = std::uint64_t{1} << 40;
  // Both values are multiples of 2^32, so cut to 32 bits they would become 0 of 0.
  Progress p{terabyte / 4 * 3, terabyte};
  EXPECT_DOUBLE_EQ(p.fraction(), 0.75);
}

TEST(Counts, ASelectionPastFourBillionIsNotCutToAFieldThatExists) {
  // Cut to 32 bits, 2^32 + 1 would name field 1 of this header.
  MemoryFileSystem fs;
  fs.files["/log.csv"] = "lat,lon,name\r\n52.1,4.3,a\r\n";
  HeaderInfo header;
  header.header = {"lat", "lon", "name"};
  header.header_item_count = 3;
  const Settings settings;
  Selections sel;
  sel.Text1 = "/log.csv";
  sel.LAT_COL = 0;
  // The shift needs the 64-bit operand; shifting a plain int by 32 is undefined.
  sel.LON_COL = (position_t{1} << 32) + 1;
  EXPECT_EQ(run_conversion(fs, header, settings, sel).outcome, RunReport::Outcome::refused);
  sel.LON_COL = 1;
  // Cut to 32 bits this would be field 2, and the point would be named "a". Unlike a bad longitude
  // column, it does not refuse the run: the point gets a numbered name, from 0.
  sel.NAME_COL = (position_t{1} << 32) + 2;
  ASSERT_TRUE(run_conversion(fs, header, settings, sel).finished());
  EXPECT_NE(fs.files["/log.kml"].find("<name>Point 0</name>"), std::string::npos);
}

}  // namespace
}  // namespace gridpin
