// The Win32 disk file system, output paths and settings lookup on what only
// Windows has: devices in every folder, sharing modes, read-only files,
// backslash and drive paths, UTF-16 names, the old 260-character limit.
// Built into the unit tests of the Windows build and run under wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/state.h"
#include "process.h"

using namespace gridpin;
using gridpin::test::slurp;
using gridpin::test::spit;
using gridpin::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A path as the engine takes it: UTF-8.
std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

const std::string csv = "LAT,LON,NAME\r\n1,2,a\r\n3,4,b\r\n";

// A whole conversion of `input` to `output` through the disk file system,
// as gridpin-convert runs it.
RunReport convert_on_disk(DiskFileSystem& disk, const std::string& input, const std::string& output) {
  const Settings settings;
  const HeaderLoad load = load_header(disk, input, settings);
  Selections sel = default_selections(load.info, settings, input);
  sel.output_path = output;
  return run_conversion(disk, load.info, settings, sel);
}

}  // namespace

TEST(WindowsOutputPath, BackslashDriveAndUncPaths) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Data\\Track.CSV", "C:\\Data\\track.kml"},
      {"c:/Data/Track.CSV", "c:/Data/track.kml"},
      {"\\\\server\\Share\\Logs\\Day1.csv", "\\\\server\\Share\\Logs\\day1.kml"},
      {"C:Track.CSV", "C:track.kml"},
      {"D:\\Logs.CSV\\NOTES", "D:\\Logs.CSV\\notes.kml"},
      {"\\Root.csv", "\\root.kml"},
      {"Mixed/Sub\\X.csv.csv", "Mixed/Sub\\x.kml.kml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(output_path_for(c.input), c.expected);
  }
}

TEST(WindowsFileSystem, RefusesDevicesAndFolders) {
  TempDir dir;
  DiskFileSystem disk;
  const std::string folder = utf8(dir.path);
  const std::string not_regular =
      " for writing: it is not a regular file (a device, a pipe or an open stream); to write to standard output, use "
      "-o -";
  struct Case {
    std::string path;
    bool write;
    std::string expected;
  };
  const Case cases[] = {
      {"NUL", true, "Cannot open NUL" + not_regular},
      {"nul.kml", true, "Cannot open nul.kml" + not_regular},
      {folder + "\\COM1.kml", true, "Cannot open " + folder + "\\COM1.kml" + not_regular},
      {"\\\\.\\CON", true, "Cannot open \\\\.\\CON" + not_regular},
      {folder, true, "Cannot open " + folder + " for writing: it is a folder"},
      {folder + "\\no\\x.kml", true,
       "Cannot open " + folder + "\\no\\x.kml for writing: its folder " + folder + "\\no does not exist"},
      {"CON", false, "Cannot open CON for reading: it is not a regular file"},
      {"aux.csv", false, "Cannot open aux.csv for reading: it is not a regular file"},
      {folder, false, "Cannot open " + folder + " for reading: it is a folder, not a file"},
      {folder + "\\missing.csv", false,
       "Cannot open " + folder + "\\missing.csv for reading: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.write) {
      EXPECT_EQ(disk.CreateTextFile(c.path).error(), c.expected);
    } else {
      EXPECT_EQ(disk.OpenTextFile(c.path).error(), c.expected);
    }
  }
  EXPECT_TRUE(dir.names().empty());
}

// Another program holds the output without letting it be deleted (an
// editor, a viewer): before the run it is refused at once, during the run
// the commit fails. Either way the earlier output stays and no temporary
// file is left.
TEST(WindowsFileSystem, AnOutputHeldOpenByAnotherProgramIsKept) {
  TempDir dir;
  DiskFileSystem disk;
  const fs::path target = dir.path / "out.kml";
  spit(target, "old");
  const auto hold = [&] {
    return ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  };

  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(
      disk.CreateTextFile(utf8(target)).error(),
      "Cannot open " + utf8(target) + " for writing: it is open in another program, which does not let it be replaced");
  ::CloseHandle(held);

  auto w = disk.CreateTextFile(utf8(target));
  ASSERT_TRUE(w) << w.error();
  w.file->writeline("new");
  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(w.file->close());
  EXPECT_NE(w.file->error().find("Cannot write " + utf8(target) + ": "), std::string::npos) << w.file->error();
  ::CloseHandle(held);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.kml"});
}

TEST(WindowsFileSystem, AReadOnlyOutputIsNotReplaced) {
  TempDir dir;
  DiskFileSystem disk;
  const fs::path target = dir.path / "out.kml";
  spit(target, "old");
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(disk.CreateTextFile(utf8(target)).error(),
            "Cannot open " + utf8(target) + " for writing: Permission denied (it is read-only)");
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.kml"});
}

// The volume and file index name a file: another case of the name and a
// hard link are the same file, which a run must not write over.
TEST(WindowsFileSystem, SameFileByVolumeAndIndex) {
  TempDir dir;
  DiskFileSystem disk;
  const fs::path input = dir.path / "Track.csv";
  spit(input, csv);
  fs::create_hard_link(input, dir.path / "track.kml");
  EXPECT_TRUE(disk.same_file(utf8(input), utf8(dir.path / "track.kml")));
  EXPECT_TRUE(disk.same_file(utf8(input), utf8(dir.path / "TRACK.CSV")));
  EXPECT_TRUE(disk.same_file(utf8(input), utf8(dir.path) + "/Track.csv"));
  EXPECT_FALSE(disk.same_file(utf8(input), utf8(dir.path / "other.kml")));

  const RunReport report = convert_on_disk(disk, utf8(input), utf8(dir.path / "track.kml"));
  EXPECT_FALSE(report.finished());
  EXPECT_EQ(slurp(input), csv);
}

// Names outside any ANSI code page, and paths past the old limit of 260
// characters, convert like any other, with CR LF as written.
TEST(WindowsFileSystem, UnicodeNamesAndLongPaths) {
  TempDir dir;
  // Made level by level with the "\\?\" form: the C++ library of MinGW
  // has the same old limit.
  fs::path deep = dir.path;
  while (utf8(deep).size() < 300) {
    deep /= std::string(40, 'd');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep.lexically_normal().wstring()).c_str(), nullptr));
  }
  const std::vector<fs::path> folders{dir.path, deep};
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(utf8(folder).size());
    const std::string input = utf8(folder / u8"Трек東.csv");
    DiskFileSystem disk;
    auto w = disk.CreateTextFile(input);
    ASSERT_TRUE(w) << w.error();
    w.file->write(csv);
    ASSERT_TRUE(w.file->close()) << w.file->error();

    const std::string output = output_path_for(input);
    EXPECT_EQ(output, utf8(folder / u8"Трек東.kml"));
    const RunReport report = convert_on_disk(disk, input, output);
    ASSERT_TRUE(report.finished()) << report.message;
    auto kml = disk.OpenTextFile(output);
    ASSERT_TRUE(kml) << kml.error();
    const std::string text = kml.file->ReadAll();
    EXPECT_EQ(text.rfind("<kml", 0), 0u) << text;
    EXPECT_NE(text.find("<name>b</name>\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
  }
}

// The scratch file is deleted by the system when it is closed: nothing is
// left, whatever the run did with it.
TEST(WindowsFileSystem, ScratchFileLeavesNothing) {
  TempDir dir;
  DiskFileSystem disk;
  {
    auto scratch = disk.CreateScratchFile(utf8(dir.path / "out.kml"));
    ASSERT_TRUE(scratch) << scratch.error();
    const std::string part = std::string(3 << 20, 'p') + "\r\nend";
    ASSERT_TRUE(scratch.file->write(part.data(), part.size()));
    std::string back(part.size() + 10, '\0');
    std::size_t got = 0;
    for (std::ptrdiff_t n; (n = scratch.file->read(back.data() + got, back.size() - got)) > 0;)
      got += static_cast<std::size_t>(n);
    EXPECT_EQ(back.substr(0, got), part);
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(WindowsSettings, AppDataThenBesideTheProgram) {
  enum Place { program = 1, appdata = 2 };
  struct Case {
    const char* name;
    int files;
    std::string named;
    int width;
  };
  const Case cases[] = {
      {"none leaves every default", 0, "", 1},
      {"%APPDATA%\\gridpin first", program | appdata, "", 3},
      {"then beside the program", program, "", 2},
      {"a named file wins", program | appdata, "named.ini", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SettingsPlaces places;
    places.program_folder = utf8(dir.path / "prog");
    places.appdata = utf8(dir.path / "roaming");
    fs::create_directories(dir.path / "prog");
    fs::create_directories(dir.path / "roaming" / "gridpin");
    if (c.files & program) spit(dir.path / "prog" / "setup.ini", "LINE_WIDTH=2\r\n");
    if (c.files & appdata) spit(dir.path / "roaming" / "gridpin" / "setup.ini", "LINE_WIDTH=3\r\n");
    spit(dir.path / "named.ini", "LINE_WIDTH=6\r\n");
    DiskFileSystem disk;
    const std::string named = c.named.empty() ? "" : utf8(dir.path / c.named);
    EXPECT_EQ(read_settings(disk, find_settings_file(disk, named, places)).line_width, c.width);
  }
  // A folder named setup.ini is passed over.
  TempDir dir;
  fs::create_directories(dir.path / "prog" / "setup.ini");
  SettingsPlaces places;
  places.program_folder = utf8(dir.path / "prog");
  DiskFileSystem disk;
  EXPECT_EQ(find_settings_file(disk, "", places), "");
  // The program's own folder comes from the system.
  EXPECT_TRUE(fs::exists(fs::path(settings_places(disk).program_folder) / "gridpin_unit_tests.exe"));
}
