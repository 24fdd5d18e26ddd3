#include <gtest/gtest.h>

#include "gridpin/paths.h"

using namespace gridpin;

TEST(OutputPath, LowerCasesOnlyTheFileName) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"/Data/Track.CSV", "/Data/track.kml"},
      {"x.csv.csv", "x.kml.kml"},
      {"/a/B.csv/Log.Csv", "/a/B.csv/log.kml"},
      {"track", "track.kml"},
      {"LOG", "log.kml"},
      {"/in/Notes.TXT", "/in/notes.txt.kml"},
      {"/in/track.kml", "/in/track.kml.kml"},
      {"/logs/Ölspur.CSV", "/logs/Ölspur.kml"},
      {"rel/dir/My.csv.bak", "rel/dir/my.kml.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(output_path_for(c.input), c.expected);
  }
}

// Where a run writes: its own output name, or the name beside the input,
// or that name in the output folder; an archive's name ends in .kmz.
TEST(OutputPath, OfARun) {
  struct Case {
    const char* input;
    const char* output_path;
    const char* folder;
    bool kmz;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/Track.CSV", "", "", false, "/data/track.kml"},
      {"/data/Track.CSV", "", "", true, "/data/track.kmz"},
      {"/data/Track.CSV", "/out/given.kml", "/kml", false, "/out/given.kml"},
      {"/data/Track.CSV", "", "/kml", false, "/kml/track.kml"},
      {"/data/Track.CSV", "", "/kml/", true, "/kml/track.kmz"},
      {"Track.csv", "", "kml", false, "kml/track.kml"},
      {"a/b/Notes.TXT", "", "../out", false, "../out/notes.txt.kml"},
#ifdef _WIN32
      {"C:\\data\\Track.CSV", "", "D:\\kml", false, "D:\\kml\\track.kml"},
      {"C:Track.CSV", "", "D:", false, "D:track.kml"},
      {"C:/data/Track.CSV", "", "D:/kml/", false, "D:/kml/track.kml"},
#else
      {"/data/Dir\\Track.CSV", "", "/kml", false, "/kml/dir\\track.kml"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " in " + c.folder);
    Selections sel;
    sel.Text1 = c.input;
    sel.output_path = c.output_path;
    sel.output_folder = c.folder;
    sel.kmz = c.kmz;
    EXPECT_EQ(run_output_path(sel), c.expected);
  }
}

TEST(GetFileName, SplitsAtEitherSlash) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\icons\\red.png", "red.png"},       {"red.png", "red.png"},          {"C:\\icons\\", ""},
      {"/usr/share/icons/red.png", "red.png"}, {"C:/icons/red.png", "red.png"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getFileName(c.path), c.expected);
  }
}
