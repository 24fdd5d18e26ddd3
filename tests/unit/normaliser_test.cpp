#include <gtest/gtest.h>

#include <algorithm>

#include "gridpin/normaliser.h"

using namespace gridpin;

namespace {

using Fields = std::vector<std::string>;

Fields restored_fields(std::string record) {
  std::vector<std::string_view> views;
  split_record(record, views);
  return Fields(views.begin(), views.end());
}

}  // namespace

TEST(FixCsvData, NormalisesRecords) {
  // Q stands for a double quote; the header has three fields.
  struct Case {
    const char* raw;
    const char* record;  // the placeholder shown as "^" here
    Fields fields;
  };
  const Case cases[] = {
      {"1,Qa,bQ,3", "1,a^b,3", {"1", "a,b", "3"}},
      {"QaQ,QbQ,QcQ", "a,b,c", {"a", "b", "c"}},
      {"1,Qsay QQhiQQQ,3", "1,say hi,3", {"1", "say hi", "3"}},
      {"1,Qa,b,3", "1,Qa,b,3", {"1", "Qa", "b", "3"}},
      {"1,aQb,cQd", "1,ab^cd", {"1", "ab,cd"}},
      {"1,2,3,,", "1,2,3", {"1", "2", "3"}},
      {"1,2,,", "1,2,", {"1", "2", ""}},
      {"1,2,3,4,", "1,2,3,4", {"1", "2", "3", "4"}},
      {"a&b,x<y,Q>Q", "a&amp;b,x&lt;y,&gt;", {"a&amp;b", "x&lt;y", "&gt;"}},
      {"QQ,1,2", ",1,2", {"", "1", "2"}},
      {"1, Qa,bQ,3", "1, a^b,3", {"1", " a,b", "3"}},
      // A comma placeholder must never be mistaken for text of the input.
      {"¬,ì,Ь", "¬,ì,Ь", {"¬", "ì", "Ь"}},
      {"Q¬,ìQ,Ь,", "¬^ì,Ь,", {"¬,ì", "Ь", ""}},
      {"Qì,Ь,ìQ,x,y", "ì^Ь^ì,x,y", {"ì,Ь,ì", "x", "y"}},
      {"\xAC,Q\xAC,\xACQ,z", "\xAC,\xAC^\xAC,z", {"\xAC", "\xAC,\xAC", "z"}},
      // Escapes inside quotes, and a quote left alone.
      {"Q<a>&,bQ,2,3", "&lt;a&gt;&amp;^b,2,3", {"&lt;a&gt;&amp;,b", "2", "3"}},
      {"QaQ,Qb,c", "a,Qb,c", {"a", "Qb", "c"}},
      {"", "", {""}},
      {",,,,", ",,", {"", "", ""}},
  };
  auto q = [](std::string s) {
    std::replace(s.begin(), s.end(), 'Q', '"');
    return s;
  };
  auto mark = [](std::string s) {
    std::replace(s.begin(), s.end(), '^', comma_placeholder);
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string record = fix_csv_data(q(c.raw), 3);
    EXPECT_EQ(record, mark(q(c.record)));
    Fields expected;
    for (const std::string& f : c.fields) expected.push_back(q(f));
    EXPECT_EQ(restored_fields(record), expected);
  }
}

TEST(FixCsvData, ReportsTheFieldCountAndReusesItsBuffer) {
  std::string out = "left over from the last record";
  EXPECT_EQ(fix_csv_data("1,\"a,b\",3,,", 3, out), 3);
  EXPECT_EQ(out, "1,a<b,3");
  EXPECT_EQ(fix_csv_data("", 3, out), 0);
  EXPECT_EQ(count_fields(""), 0);
  EXPECT_EQ(count_fields(",,"), 3);
}

TEST(FixAndSplit, GivesWhatNormalisingThenSplittingGives) {
  // Short lines go through the byte loop alone, long ones through the
  // 16-byte steps and then the byte loop; a mark or a trailing comma on
  // either side of a step's edge.
  const std::string lines[] = {
      "",
      ",",
      ",,,,",
      "1,2,3",
      "1,2,3,,",
      "1,2,,",
      "1,\"a,b\",3",
      "a&b,x<y,\">\"",
      "1,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,1723.592 m,2.0 km/h,1.06,",
      "1,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,1723.592 m,2.0 km/h,1.06,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,",
      "123456789012345,7",
      "123456789012345\",7\"",
      "12345678901234567890123456789012345,&,x",
      "1;2;3;\"a;b\";4,5",
  };
  std::string scratch = "left over", expected_record;
  std::vector<std::string_view> fields, expected;
  for (const char separator : {',', ';'}) {
    for (const count_t header_count : {1, 3, 12, 40}) {
      for (const std::string& line : lines) {
        SCOPED_TRACE(line + " / " + std::to_string(header_count) + " / " + separator);
        const count_t want = fix_csv_data(line, header_count, separator, expected_record);
        split_record(expected_record, expected);
        EXPECT_EQ(fix_and_split(line, header_count, separator, scratch, fields), want);
        EXPECT_EQ(Fields(fields.begin(), fields.end()), Fields(expected.begin(), expected.end()));
      }
    }
  }
}

TEST(FixAndSplit, SplitsALineWithNothingToRewriteWhereItStands) {
  const std::string line = "1,T,2019/03/13,00:34:08,SPS,23.149066,S,18.630617,W,,";
  std::string scratch;
  std::vector<std::string_view> fields;
  ASSERT_EQ(fix_and_split(line, 10, ',', scratch, fields), 10);
  EXPECT_EQ(fields[0].data(), line.data());
  EXPECT_EQ(fields[9], "");
  EXPECT_EQ(fields[9].data(), line.data() + line.size() - 1);
  EXPECT_TRUE(scratch.empty());
}
