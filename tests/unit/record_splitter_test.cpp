#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gridpin/normaliser.h"
#include "gridpin/record_splitter.h"
#include "gridpin/text_reader.h"

using namespace gridpin;

namespace {

// One line as the run sees it: empty, or its count and fields.
struct Seen {
  bool empty = false;
  count_t count = 0;
  std::vector<std::string> fields;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  if (s.empty) return os << "(empty line)";
  os << s.count << ":";
  for (const std::string& f : s.fields) os << " [" << f << "]";
  return os;
}

// The lines of `text` split the long way: LineSplitter, fix_csv_data, and
// the record cut at every "," with the comma placeholders turned back, as
// a normalised record is read. An empty record is one empty field.
std::vector<Seen> long_way(std::string_view text, count_t header_count, char separator) {
  std::vector<Seen> seen;
  LineSplitter lines(text);
  std::string record;
  std::string_view line;
  while (lines.next(line)) {
    Seen s;
    if (line.empty()) {
      s.empty = true;
    } else {
      s.count = fix_csv_data(line, header_count, separator, record);
      s.fields.emplace_back();
      for (const char c : record) {
        if (c == ',') {
          s.fields.emplace_back();
        } else {
          s.fields.back() += c == comma_placeholder ? ',' : c;
        }
      }
    }
    seen.push_back(std::move(s));
  }
  return seen;
}

std::vector<Seen> record_splitter(std::string_view text, count_t header_count, char separator) {
  std::vector<Seen> seen;
  RecordSplitter records(header_count, separator);
  records.reset(text);
  // Fields of an earlier text must not show through.
  const std::string stale = "stale,stale,stale,stale,stale,stale,stale,stale,stale,stale";
  RecordFields fields;
  {
    RecordSplitter before(1, ',');
    before.reset(stale);
    count_t ignored = 0;
    before.next(ignored, fields);
  }
  count_t count = -1;
  for (RecordSplitter::Line l; (l = records.next(count, fields)) != RecordSplitter::Line::end;) {
    Seen s;
    if (l == RecordSplitter::Line::empty) {
      s.empty = true;
    } else {
      s.count = count;
      EXPECT_EQ(fields.size(), static_cast<std::size_t>(std::max<count_t>(count, 1)));
      for (std::size_t j = 0; j < fields.size(); ++j) s.fields.emplace_back(fields[j]);
    }
    seen.push_back(std::move(s));
  }
  return seen;
}

}  // namespace

// Every line, whatever bytes it holds and wherever it falls against the
// 16-byte steps of the scan, comes out as the long way gives it.
TEST(RecordSplitter, SplitsEveryLineAsNormalisingThenCuttingGives) {
  std::string wide;
  for (int i = 0; i < 700; ++i) wide += std::to_string(i) + ",";
  const std::string texts[] = {
      "1,2,3\r\n4,5,6\r\n",
      "1,2,3",
      "a,b\rc,d\r",
      "a,b\r",
      "\r\n\r\n\n\r\n",
      "1,2,3,,,\r\n,,,\r\n1,,\r\n,\r\n",
      "1,2\r\n\"a,b\",3\r\n",
      "x&y,<b>,3\r\n1,2,>\r\n",
      "caf\xc3\xa9,2,3\r\nca\xe9,2\r\n\x01,2\r\n\x7f,3\r\nnul" + std::string(1, '\0') + ",x\r\n\t,1\r\n",
      ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,1\r\n,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n",
      wide + "\r\n" + wide,
      "0123456789abcdefghijklmnopqrstuvwxyz0123456789\r\n",
      "1,T,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,1723.592 m,2.0 km/h,1.06,\r\n"
      "2,T,2019/03/13,00:34:09,SPS,23.149063,S,18.630607,W,1723.241 m,4.0 km/h,1.11,",
      "a;b;c\r\n\"x;y\";2,5;3\r\n",
      // A mark or a trailing comma on either side of a step's edge.
      ",\r\n,,,,\r\n1,2,,\r\n1,\"a,b\",3\r\na&b,x<y,\">\"\r\n",
      "1,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,1723.592 m,2.0 km/h,1.06,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n",
      "123456789012345,7\r\n123456789012345\",7\"\r\n12345678901234567890123456789012345,&,x\r\n",
      "1;2;3;\"a;b\";4,5\r\n",
  };
  for (const std::string& base : texts) {
    for (std::size_t shift = 0; shift < 18; ++shift) {
      const std::string text = std::string(shift, 'x') + "\r\n" + base;
      for (const char separator : {',', ';'}) {
        for (const count_t header_count : {1, 3, 12, 13, 40}) {
          SCOPED_TRACE(testing::Message() << "shift " << shift << ", separator " << separator << ", header "
                                          << header_count << ", text " << testing::PrintToString(base));
          EXPECT_EQ(record_splitter(text, header_count, separator), long_way(text, header_count, separator));
        }
      }
    }
  }
}

TEST(RecordSplitter, SplitsALineWithNothingToRewriteWhereItStands) {
  const std::string text = "1,T,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,,\r\n";
  RecordSplitter records(10, ',');
  records.reset(text);
  RecordFields fields;
  count_t count = 0;
  ASSERT_EQ(records.next(count, fields), RecordSplitter::Line::record);
  ASSERT_EQ(count, 10);
  EXPECT_EQ(fields[0].data(), text.data());
  EXPECT_EQ(fields[9], "");
  EXPECT_EQ(fields[9].data(), text.data() + text.find("\r\n") - 1);
}
