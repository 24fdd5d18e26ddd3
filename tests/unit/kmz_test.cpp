// KMZ archives made in memory, read back with libzip: the document and the
// picked icon are in it, the same run on worker threads gives the same
// bytes, and a failure leaves neither an archive nor a scratch file.

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "convert.h"
#include "gridpin/kmz.h"

using namespace gridpin;
using namespace gridpin::test;

namespace {

constexpr const char* kmz_path = "/logs/log.kmz";
constexpr const char* log_csv = "LAT,LON,DATE,TIME\r\n52.1,4.3,2024/05/01,10:00:00\r\n52.2,4.4,2024/05/01,10:00:01\r\n";

// The entries of a zip archive held in `bytes`: name -> contents.
std::map<std::string, std::string> entries_of(const std::string& bytes) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) {
    if (src) zip_source_free(src);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string text(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (f && zip_fread(f, text.data(), st.size) == static_cast<zip_int64_t>(st.size)) out[st.name] = text;
    if (f) zip_fclose(f);
  }
  zip_close(za);
  return out;
}

// A log whose KML runs to a few MiB, in many chunks.
std::string long_log(int records) {
  std::string s = "NAME,LAT,LON,HEIGHT,DATE,TIME\r\n";
  for (int i = 0; i < records; ++i)
    s += "p" + std::to_string(i) + ",52." + std::to_string(100000 + i * 7 % 90000) + ",4." +
         std::to_string(200000 + i * 13 % 70000) + "," + std::to_string(i % 300) +
         " m,2024/05/01,10:" + std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + "\r\n";
  return s;
}

// Where two long texts part, with a little of each from there on.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "they part at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ": \"" + a.substr(at > 40 ? at - 40 : 0, 120) + "\" against \"" +
         b.substr(at > 40 ? at - 40 : 0, 120) + "\"";
}

bool has_scratch(const MemoryFileSystem& fs) {
  for (const auto& [name, text] : fs.files)
    if (name.find(".part-") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Kmz, HoldsTheDocumentAndThePickedIcon) {
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    ConvertOptions o;
    o.type = OutputType::both;
    o.tuning.threads = threads;
    o.tuning.chunk_bytes = 7;
    o.tuning.parallel_from = 0;
    o.prepare = [](MemoryFileSystem& fs) { fs.files["/icons/pin.png"] = std::string("\x89PNG\0\x01", 6); };
    o.adjust = [](Selections& s) {
      s.ICON_COL_browse = true;
      s.ICON_COL = 4;
      s.global_paddle = "pin.png";
      s.icon_file = "/icons/pin.png";
    };
    Converted kml = convert_in_memory(log_csv, "KML_FORM=2.2\n", o);
    Converted kmz = convert_in_memory(log_csv, "KML_FORM=2.2\nKMZ=1\n", o);
    ASSERT_TRUE(kmz.report.finished()) << kmz.report.message;
    EXPECT_EQ(kmz.report.output_path, kmz_path);
    EXPECT_EQ(kmz.fs.files.count(kml_path), 0u);
    EXPECT_FALSE(has_scratch(kmz.fs));
    const auto entries = entries_of(kmz.fs.files[kmz_path]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("files/pin.png"), std::string("\x89PNG\0\x01", 6));
    std::string expected = kml.fs.files[kml_path];
    const std::string old_href = "<href>paddle/pin.png</href>";
    ASSERT_NE(expected.find(old_href), std::string::npos);
    expected.replace(expected.find(old_href), old_href.size(), "<href>files/pin.png</href>");
    EXPECT_EQ(entries.at("doc.kml"), expected);
  }
}

TEST(Kmz, AFailureLeavesTheEarlierOutput) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> prepare;
    std::function<void(Selections&)> adjust;
    const char* message_has;
  };
  const Case cases[] = {
      {"a full disk", [](MemoryFileSystem& fs) { fs.fail_after_bytes = 300; }, {}, "No space left on device"},
      {"a missing icon",
       {},
       [](Selections& s) {
         s.ICON_COL_browse = true;
         s.ICON_COL = 4;
         s.global_paddle = "pin.png";
         s.icon_file = "/icons/pin.png";
       },
       "Cannot open /icons/pin.png for reading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertOptions o;
    o.prepare = [&](MemoryFileSystem& fs) {
      fs.files[kmz_path] = "earlier";
      if (c.prepare) c.prepare(fs);
    };
    o.adjust = c.adjust;
    Converted kmz = convert_in_memory(log_csv, "KML_FORM=2.2\nKMZ=1\n", o);
    EXPECT_EQ(kmz.report.outcome, RunReport::Outcome::failed);
    EXPECT_NE(kmz.report.message.find(c.message_has), std::string::npos) << kmz.report.message;
    EXPECT_EQ(kmz.fs.files[kmz_path], "earlier");
    EXPECT_FALSE(has_scratch(kmz.fs));
  }
}

// The document is deflated in pieces on every thread: the pieces are the
// same whatever the threads, so the archive is too, and it holds the KML
// of the same run byte for byte.
TEST(Kmz, TheSameDocumentGivesTheSameArchiveWhateverTheThreads) {
  const std::string csv = long_log(6000);
  for (const OutputType type : {OutputType::points, OutputType::line, OutputType::both}) {
    for (const char* form : {"KML_FORM=2.0\n", "KML_FORM=2.2\n"}) {
      SCOPED_TRACE(std::string(form) + " type " + std::to_string(static_cast<int>(type)));
      ConvertOptions o;
      o.type = type;
      o.tuning.chunk_bytes = 4096;
      o.tuning.parallel_from = 0;
      o.tuning.threads = 1;
      const Converted kml = convert_in_memory(csv, form, o);
      std::string first;
      for (const unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        o.tuning.threads = threads;
        Converted kmz = convert_in_memory(csv, std::string(form) + "KMZ=1\n", o);
        ASSERT_TRUE(kmz.report.finished()) << kmz.report.message;
        const std::string& archive = kmz.fs.files[kmz_path];
        if (first.empty()) first = archive;
        EXPECT_EQ(archive, first);
        const auto entries = entries_of(archive);
        ASSERT_EQ(entries.count("doc.kml"), 1u);
        EXPECT_EQ(entries.at("doc.kml"), kml.fs.files.at(kml_path));
        EXPECT_FALSE(has_scratch(kmz.fs));
      }
    }
  }
}

// A path cut into trips, and one that carries elevations to the vertices
// without one (the first records have none, so the path waits for one),
// are made in the join and deflated there: their archives too are the same
// whatever the threads and hold the KML of the same run.
TEST(Kmz, APathMadeInTheJoinGivesTheSameArchiveWhateverTheThreads) {
  std::string csv = long_log(6000);
  // The first records' heights are missing, a few later ones too.
  for (std::size_t at = csv.find(" m,"), k = 0; at != std::string::npos; at = csv.find(" m,", at + 1), ++k) {
    if (k >= 500 && k % 97 != 0) continue;
    const std::size_t comma = csv.rfind(',', at);
    csv.erase(comma + 1, at + 2 - comma - 1);
    at = comma;
  }
  struct Case {
    const char* name;
    OutputType type;
    std::string ini;
  };
  const Case cases[] = {
      {"line carrying elevations", OutputType::line, ""},
      {"both carrying elevations, 2.2", OutputType::both, "KML_FORM=2.2\n"},
      {"line in trips", OutputType::line, "SPLIT_GAP=5m\nCOLOUR_BY=speed\nFACTS=1\n"},
      {"both in trips, 2.2", OutputType::both, "KML_FORM=2.2\nSPLIT_GAP=5m\nFACTS=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertOptions o;
    o.type = c.type;
    o.tuning.chunk_bytes = 4096;
    o.tuning.parallel_from = 0;
    o.tuning.threads = 1;
    const Converted kml = convert_in_memory(csv, c.ini, o);
    ASSERT_TRUE(kml.report.finished()) << kml.report.message;
    std::string first;
    for (const unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(threads);
      o.tuning.threads = threads;
      Converted again = convert_in_memory(csv, c.ini, o);
      EXPECT_TRUE(again.fs.files[kml_path] == kml.fs.files.at(kml_path))
          << first_difference(again.fs.files[kml_path], kml.fs.files.at(kml_path));
      Converted kmz = convert_in_memory(csv, c.ini + "KMZ=1\n", o);
      ASSERT_TRUE(kmz.report.finished()) << kmz.report.message;
      const std::string& archive = kmz.fs.files[kmz_path];
      if (first.empty()) first = archive;
      EXPECT_TRUE(archive == first);
      const auto entries = entries_of(archive);
      ASSERT_EQ(entries.count("doc.kml"), 1u);
      EXPECT_TRUE(entries.at("doc.kml") == kml.fs.files.at(kml_path))
          << first_difference(entries.at("doc.kml"), kml.fs.files.at(kml_path));
      EXPECT_FALSE(has_scratch(kmz.fs));
    }
  }
}

// Packing a long document takes a while of its own: the progress goes on
// through it instead of resting at the end of the input, and a cancel
// there keeps the earlier archive.
TEST(Kmz, ProgressGoesOnWhileTheArchiveIsPacked) {
  std::string csv = "LAT,LON,DATE,TIME\r\n";
  for (int i = 0; i < 30000; ++i)
    csv += "52." + std::to_string(100000 + i) + ",4." + std::to_string(200000 + i) + ",2024/05/01,10:00:00\r\n";
  for (const OutputType type : {OutputType::points, OutputType::both}) {
    for (const bool cancel : {false, true}) {
      SCOPED_TRACE(std::string(type == OutputType::both ? "both" : "points") + (cancel ? ", cancelled" : ""));
      std::vector<Progress> seen;
      ConvertOptions o;
      o.type = type;
      o.prepare = [](MemoryFileSystem& fs) { fs.files[kmz_path] = "earlier"; };
      const std::uint64_t input_size = csv.size();
      o.progress = [&](const Progress& p) {
        seen.push_back(p);
        // Past the input and any path put aside: the archive is being packed.
        return !(cancel && p.bytes_done > input_size && p.fraction() > 0.5 && seen.size() > 1 &&
                 seen[seen.size() - 2].bytes_done > input_size);
      };
      Converted kmz = convert_in_memory(csv, "KML_FORM=2.2\nKMZ=1\n", o);
      ASSERT_EQ(kmz.report.outcome, cancel ? RunReport::Outcome::cancelled : RunReport::Outcome::finished)
          << kmz.report.message;
      for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].bytes_done, seen[i].bytes_done);
      std::size_t packing = 0;
      for (const Progress& p : seen)
        if (p.bytes_done > input_size) ++packing;
      EXPECT_FALSE(has_scratch(kmz.fs));
      if (cancel) {
        EXPECT_EQ(kmz.fs.files[kmz_path], "earlier");
        EXPECT_EQ(kmz.report.message, "Conversion cancelled");
      } else {
        EXPECT_GT(packing, 3u);
        EXPECT_DOUBLE_EQ(seen.back().fraction(), 1.0);
        // Reading showed a share of the whole run, not all of it.
        for (const Progress& p : seen) {
          if (p.bytes_done <= input_size) {
            EXPECT_LT(p.fraction(), 0.7);
          }
        }
        EXPECT_EQ(entries_of(kmz.fs.files[kmz_path]).count("doc.kml"), 1u);
      }
    }
  }
}

// Packing the deflated document into the archive is the last part of the
// run: the progress goes on through it, and a cancel there stops the run
// at once and leaves the earlier archive as it was.
TEST(Kmz, PackingShowsProgressAndObeysCancel) {
  const std::string csv = long_log(60000);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled while packing" : "to the end");
    std::vector<Progress> seen;
    ConvertOptions o;
    o.tuning.threads = 3;
    o.prepare = [](MemoryFileSystem& fs) { fs.files[kmz_path] = "earlier"; };
    // Past the input's bytes, the run is packing.
    o.progress = [&](const Progress& p) {
      seen.push_back(p);
      return !(cancel && p.bytes_done > csv.size());
    };
    Converted kmz = convert_in_memory(csv, "KMZ=1\n", o);
    std::size_t packing = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].bytes_done > csv.size()) ++packing;
      if (i > 0) {
        EXPECT_LE(seen[i - 1].bytes_done, seen[i].bytes_done);
      }
    }
    EXPECT_FALSE(has_scratch(kmz.fs));
    if (cancel) {
      EXPECT_EQ(kmz.report.outcome, RunReport::Outcome::cancelled) << kmz.report.message;
      EXPECT_EQ(packing, 1u);
      EXPECT_EQ(kmz.fs.files[kmz_path], "earlier");
    } else {
      ASSERT_TRUE(kmz.report.finished()) << kmz.report.message;
      EXPECT_GT(packing, 1u);
      EXPECT_DOUBLE_EQ(seen.back().fraction(), 1.0);
    }
  }
}

// The CRC-32 of two pieces joined is the CRC-32 of the two together, for
// pieces of every length the pieces of a document have.
TEST(Kmz, JoinedCrcIsTheCrcOfThePiecesTogether) {
  PieceDeflater deflater;
  std::string out;
  for (const std::size_t first : {0u, 1u, 7u, 4096u}) {
    for (const std::size_t second : {0u, 1u, 300u, 70000u}) {
      SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
      std::string a(first, 'a'), b;
      for (std::size_t i = 0; i < second; ++i) b += static_cast<char>('0' + i % 37);
      const std::uint32_t crc_a = deflater.deflate(a, false, out);
      const std::uint32_t crc_b = deflater.deflate(b, false, out);
      EXPECT_EQ(crc32_joined(crc_a, crc_b, b.size()), deflater.deflate(a + b, true, out));
    }
  }
}

TEST(Kmz, PathForKml) {
  EXPECT_EQ(kmz_path_for("/Data/track.kml"), "/Data/track.kmz");
  EXPECT_EQ(kmz_path_for("x.kml.kml"), "x.kml.kmz");
  EXPECT_EQ(kmz_path_for("track"), "track.kmz");
}
