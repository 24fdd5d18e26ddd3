// The real logger exports in the KML 2.2 form: every point's time stamp and
// every time of the track is the record's DATE and TIME, read back from the
// output with libxml2 and compared with the CSV file's own columns.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "process.h"

using namespace gridpin::test;
namespace fs = std::filesystem;

namespace {

// INDEX -> DATE and TIME as the logger wrote them, in file order.
struct Row {
  std::string index, date, time;
};

std::vector<Row> csv_times(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::vector<std::string> names;
  std::vector<Row> rows;
  auto split = [](const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
      if (c == ',') {
        out.emplace_back();
      } else if (c != '\r') {
        out.back() += c;
      }
    }
    return out;
  };
  std::getline(in, line);
  names = split(line);
  auto at = [&](const char* n) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), n) - names.begin());
  };
  const std::size_t i = at("INDEX"), d = at("DATE"), t = at("TIME");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> f = split(line);
    rows.push_back({f[i], f[d], f[t]});
  }
  return rows;
}

// "2008/05/04" and "12:52:47.000" as KML writes them in UTC.
std::string when_of(const Row& r) {
  std::string date = r.date;
  std::replace(date.begin(), date.end(), '/', '-');
  return date + "T" + r.time + "Z";
}

std::vector<std::string> texts(xmlXPathContext* ctx, const char* xpath) {
  std::vector<std::string> out;
  xmlXPathObject* o = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx);
  if (o && o->nodesetval) {
    for (int k = 0; k < o->nodesetval->nodeNr; ++k) {
      xmlChar* s = xmlNodeGetContent(o->nodesetval->nodeTab[k]);
      out.emplace_back(reinterpret_cast<const char*>(s));
      xmlFree(s);
    }
  }
  xmlXPathFreeObject(o);
  return out;
}

}  // namespace

TEST(RealLogs, Kml22TimeStampsMatchTheDateAndTimeColumns) {
  const fs::path real = GRIDPIN_REALDATA;
  if (!fs::exists(real / "mtk_logger_m241.csv")) GTEST_SKIP() << "no real logs beside the project";
  for (const char* file : {"mtk_logger_m241.csv", "iblue747.csv"}) {
    SCOPED_TRACE(file);
    const std::vector<Row> rows = csv_times(real / file);
    ASSERT_GT(rows.size(), 700u);
    TempDir dir;
    fs::copy_file(real / file, dir.path / file);
    for (const char* type : {"points", "line"}) {
      SCOPED_TRACE(type);
      Ran r = run_program(GRIDPIN_CONVERT, {"--form", "2.2", "--type", type, "--name", "INDEX", file}, dir.path);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string kml = (dir.path / fs::path(file).replace_extension(".kml")).string();
      xmlDoc* doc = xmlReadFile(kml.c_str(), "UTF-8", XML_PARSE_NONET | XML_PARSE_HUGE);
      ASSERT_NE(doc, nullptr);
      xmlXPathContext* ctx = xmlXPathNewContext(doc);
      xmlXPathRegisterNs(ctx, BAD_CAST "k", BAD_CAST "http://www.opengis.net/kml/2.2");
      xmlXPathRegisterNs(ctx, BAD_CAST "gx", BAD_CAST "http://www.google.com/kml/ext/2.2");
      if (std::string(type) == "points") {
        // Every record passes the filters in points mode: one placemark
        // each, named by its INDEX, stamped with its own date and time.
        const auto names = texts(ctx, "//k:Placemark/k:name");
        const auto whens = texts(ctx, "//k:Placemark/k:TimeStamp/k:when");
        ASSERT_EQ(names.size(), rows.size());
        ASSERT_EQ(whens.size(), rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
          EXPECT_EQ(names[k], rows[k].index);
          EXPECT_EQ(whens[k], when_of(rows[k])) << "record " << rows[k].index;
        }
      } else {
        const auto whens = texts(ctx, "//gx:Track/k:when");
        const auto coords = texts(ctx, "//gx:Track/gx:coord");
        ASSERT_EQ(whens.size(), rows.size());
        EXPECT_EQ(coords.size(), rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(whens[k], when_of(rows[k]));
        EXPECT_EQ(texts(ctx, "//k:TimeSpan/k:begin"), std::vector<std::string>{when_of(rows.front())});
        EXPECT_EQ(texts(ctx, "//k:TimeSpan/k:end"), std::vector<std::string>{when_of(rows.back())});
      }
      xmlXPathFreeContext(ctx);
      xmlFreeDoc(doc);
    }
  }
}
