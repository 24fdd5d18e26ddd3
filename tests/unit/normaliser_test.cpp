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
