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
