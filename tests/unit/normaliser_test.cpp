#include <gtest/gtest.h>

#include <algorithm>

#include "gridpin/normaliser.h"
#include "gridpin/record_splitter.h"

using namespace gridpin;

namespace {

using Fields = std::vector<std::string>;

// The fields of one raw line as the run splits them, its count in `count`;
// none for an empty line, which the run skips.
Fields split_fields(const std::string& raw, count_t header_count, count_t* count = nullptr) {
  const std::string text = raw + "\r\n";
  RecordSplitter records(header_count, ',');
  records.reset(text);
  RecordFields fields;
  count_t n = 0;
  const RecordSplitter::Line l = records.next(n, fields);
  if (count) *count = l == RecordSplitter::Line::record ? n : 0;
  if (l != RecordSplitter::Line::record) return {};
  Fields out;
  for (std::size_t j = 0; j < fields.size(); ++j) out.emplace_back(fields[j]);
  return out;
}

}  // namespace

TEST(FixCsvData, NormalisesRecords) {
  // Q stands for a double quote; the header has three fields. `fields` are
  // what the run's splitter gives for the line, which the reader has
  // cleaned first (a Windows-1252 byte becomes UTF-8).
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
      {"\xAC,Q\xAC,\xACQ,z", "\xAC,\xAC^\xAC,z", {"\xC2\xAC", "\xC2\xAC,\xC2\xAC", "z"}},
      // Escapes inside quotes, and a quote left alone.
      {"Q<a>&,bQ,2,3", "&lt;a&gt;&amp;^b,2,3", {"&lt;a&gt;&amp;,b", "2", "3"}},
      {"QaQ,Qb,c", "a,Qb,c", {"a", "Qb", "c"}},
      {"", "", {}},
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
  std::string record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    fix_csv_data(q(c.raw), 3, ',', record);
    EXPECT_EQ(record, mark(q(c.record)));
    Fields expected;
    for (const std::string& f : c.fields) expected.push_back(q(f));
    EXPECT_EQ(split_fields(q(c.raw), 3), expected);
  }
}

TEST(FixCsvData, ReportsTheFieldCountAndReusesItsBuffer) {
  std::string out = "left over from the last record";
  EXPECT_EQ(fix_csv_data("1,\"a,b\",3,,", 3, ',', out), 3);
  EXPECT_EQ(out, "1,a<b,3");
  EXPECT_EQ(fix_csv_data("", 3, ',', out), 0);
  EXPECT_EQ(out, "");
  // The splitter counts as fix_csv_data does: the commas plus one, and 0
  // when nothing is left of a line but one empty field.
  count_t count = -1;
  EXPECT_EQ(split_fields(",,", 3, &count), Fields({"", "", ""}));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(split_fields(",", 1, &count), Fields({""}));
  EXPECT_EQ(count, 0);
}

TEST(FixCsvData, OtherSeparatorsGiveCommaSeparatedRecords) {
  // Q stands for a double quote, "^" for the placeholder; the header has
  // three fields.
  struct Case {
    char separator;
    const char* raw;
    const char* record;
  };
  const Case cases[] = {
      {';', "1;2,5;3", "1,2^5,3"},
      {';', "Qa;bQ;2;3;;", "a;b,2,3"},
      {'\t', "a\tb,c\t", "a,b^c,"},
      {'|', "Q1|2Q|x&y|", "1|2,x&amp;y,"},
  };
  std::string record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string raw = c.raw, want = c.record;
    std::replace(raw.begin(), raw.end(), 'Q', '"');
    std::replace(want.begin(), want.end(), '^', comma_placeholder);
    fix_csv_data(raw, 3, c.separator, record);
    EXPECT_EQ(record, want);
  }
}
