/*
 * Checks how paths are taken apart, put together and turned into the name of a run's output. The
 * expectations depend on the system: where a backslash or a drive letter matters, a row carries a
 * second answer, chosen by the `windows` constant, or is compiled for one system only. The output
 * tests build on the same split into folder and name that the later tests check directly, so a
 * change to that split can show up in all of them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "gridpin/paths.h"
#include "gridpin/run.h"

using namespace gridpin;

namespace {

// What the system this test runs on expects: on POSIX a "\" is part of a
// name, on Windows it separates folders.
#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

}  // namespace

// Each ".csv" in the name, in any case and at any place, becomes ".kml", so "x.csv.csv" gives
// "x.kml.kml"; a name without one gets ".kml" added at its end. Folders keep their case and their
// own ".csv". The "Ö" stays as it is, since only ASCII letters are lowered. The rows use "/" alone
// and so hold on both systems.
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
// or that name in the output folder, joined by the system's separator
// ("|" below); an archive's name ends in .kmz.
TEST(OutputPath, OfARun) {
  // A given output_path wins over the folder. With folder "/kml/" and kmz set, "/data/Track.CSV"
  // becomes "track.kmz" and lands at "/kml/track.kmz", the slash already there being used and not
  // doubled. On Windows "D:" takes no separator either: "D:track.kml" is relative to that drive's
  // current folder, while a separator would name its root.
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
      {"/data/Track.CSV", "", "/kml", false, "/kml|track.kml"},
      {"/data/Track.CSV", "", "/kml/", true, "/kml/track.kmz"},
      {"Track.csv", "", "kml", false, "kml|track.kml"},
      {"a/b/Notes.TXT", "", "../out", false, "../out|notes.txt.kml"},
#ifdef _WIN32
      {"C:\\data\\Track.CSV", "", "D:\\kml", false, "D:\\kml\\track.kml"},
      {"C:Track.CSV", "", "D:", false, "D:track.kml"},
      {"C:/data/Track.CSV", "", "D:/kml/", false, "D:/kml/track.kml"},
#else
      {"/data/Dir\\Track.CSV", "", "/kml", false, "/kml|dir\\track.kml"},
#endif
  };
  for (const Case& c : cases) {
    // Several rows share one input, so the trace names the folder too.
    SCOPED_TRACE(std::string(c.input) + " in " + c.folder);
    Selections sel;
    sel.Text1 = c.input;
    sel.output_path = c.output_path;
    sel.output_folder = c.folder;
    sel.kmz = c.kmz;
    std::string expected = c.expected;
    // Only the separator that the join itself adds is marked with "|"; those already in the input
    // or the folder must come through unchanged.
    std::replace(expected.begin(), expected.end(), '|', folder_separator);
    EXPECT_EQ(run_output_path(sel), expected);
  }
}

// One rule splits every path: the output's name, the document's name and
// an icon's name agree on where the folder ends.
TEST(Paths, OneRuleForFolderAndName) {
  // The folder columns are what folder_of gives: "." for a path without a folder, and otherwise
  // the part before the last separator without it. Just one separator is dropped, so "a//b" gives
  // "a/". A root keeps its own, as "/" and "C:\" do, because without it the path would mean
  // another place.
  struct Case {
    const char* path;
    const char* name;  // on POSIX
    const char* folder;
    const char* windows_name;
    const char* windows_folder;
  };
  const Case cases[] = {
      {"/data/Track.csv", "Track.csv", "/data", "Track.csv", "/data"},
      {"Track.csv", "Track.csv", ".", "Track.csv", "."},
      {"/Track.csv", "Track.csv", "/", "Track.csv", "/"},
      {"/data/", "", "/data", "", "/data"},
      {"a//b", "b", "a/", "b", "a/"},
      {"Dir\\Track.csv", "Dir\\Track.csv", ".", "Track.csv", "Dir"},
      {"C:\\icons\\red.png", "C:\\icons\\red.png", ".", "red.png", "C:\\icons"},
      {"C:\\Track.csv", "C:\\Track.csv", ".", "Track.csv", "C:\\"},
      {"C:Track.CSV", "C:Track.CSV", ".", "Track.CSV", "C:"},
      {"C:/icons/red.png", "red.png", "C:/icons", "red.png", "C:/icons"},
      {"\\\\server\\share\\x.csv", "\\\\server\\share\\x.csv", ".", "x.csv", "\\\\server\\share"},
      {"", "", ".", "", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = windows ? c.windows_name : c.name;
    EXPECT_EQ(name_part(c.path), name);
    EXPECT_EQ(getFileName(c.path), name);
    EXPECT_EQ(folder_of(c.path), windows ? c.windows_folder : c.folder);
    // Unlike folder_of, folder_part loses nothing: for "/data/Track.csv" it must be "/data/", and
    // for "Track.csv" empty rather than ".", so that folder and name together give the path back.
    EXPECT_EQ(std::string(folder_part(c.path)) + name, c.path);
  }
}

TEST(Paths, JoinedExtensionAndAbsolute) {
  const std::string sep(1, folder_separator);
  EXPECT_EQ(joined("/etc/gridpin", "setup.ini"), "/etc/gridpin" + sep + "setup.ini");
  EXPECT_EQ(joined("/", "setup.ini"), "/setup.ini");
  EXPECT_EQ(joined("", "setup.ini"), "setup.ini");
  // On POSIX the backslash is an ordinary last character, so a "/" is still added after it.
  EXPECT_EQ(joined("C:\\", "setup.ini"), windows ? "C:\\setup.ini" : "C:\\/setup.ini");

  // The extension runs from the last dot of the name alone. The dot in "/a.b/track" belongs to a
  // folder and does not count, while a name that is only ".kml" is all extension.
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"track.kml", ".kml"}, {"x.csv.csv", ".csv"}, {"/a.b/track", ""}, {".kml", ".kml"}, {"track.", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(extension(c.path), c.extension);
  }

  EXPECT_EQ(is_absolute("/x"), !windows);  // on Windows: the current drive's root
  EXPECT_FALSE(is_absolute("x/y"));
  EXPECT_FALSE(is_absolute(""));
  EXPECT_EQ(is_absolute("C:\\x"), windows);
  EXPECT_EQ(is_absolute("\\\\server\\share"), windows);
  // A drive without a separator is relative to that drive's current folder, so this is not
  // absolute on either system.
  EXPECT_FALSE(is_absolute("C:x"));
}

// A path ending in a separator has an empty name, not the name of its last folder. "/" splits on
// both systems, even after a drive letter.
TEST(GetFileName, SplitsAtTheFolderSeparators) {
  struct Case {
    const char* path;
    const char* expected;  // on POSIX
    const char* windows_expected;
  };
  const Case cases[] = {
      {"C:\\icons\\red.png", "C:\\icons\\red.png", "red.png"},
      {"red.png", "red.png", "red.png"},
      {"C:\\icons\\", "C:\\icons\\", ""},
      {"/usr/share/icons/red.png", "red.png", "red.png"},
      {"C:/icons/red.png", "red.png", "red.png"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getFileName(c.path), windows ? c.windows_expected : c.expected);
  }
}
