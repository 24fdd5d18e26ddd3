// Folders that others may write to, as a hostile neighbour uses them: in a
// shared folder (sticky and writable by all, as /tmp) another user plants
// a symbolic link under the name of an output or an input, hoping that a
// run of root's replaces, or reads out, a file of root's through it. The
// kernel follows such a link only for its owner or the folder's, and so
// does gridpin, which resolves an output's links itself. Staged as root,
// with the links made by the user "nobody"; skipped where that cannot be.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "process.h"

namespace gridpin {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;

const std::string log_csv = "LAT,LON,NAME\r\n52.1,4.3,home\r\n";
const std::string secret = "root's own settings\n";

// Makes the link `link` -> `target` as the user `who`, in a child process.
bool link_as(const passwd& who, const fs::path& target, const fs::path& link) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(who.pw_gid) != 0 || ::setuid(who.pw_uid) != 0) ::_exit(2);
    ::_exit(::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunReport convert_on_disk(const std::string& input) {
  DiskFileSystem disk;
  const Settings settings = apply_settings_text("");
  const HeaderLoad load = load_header(disk, input, settings);
  if (load.problem) {
    RunReport refused;
    refused.message = *load.problem;
    return refused;
  }
  return run_conversion(disk, load.info, settings, default_selections(load.info, settings, input));
}

TEST(SharedFolders, LinksPlantedByAnotherUserAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make links as another user";
  const passwd* found = ::getpwnam("nobody");
  if (!found) GTEST_SKIP() << "no user named nobody";
  const passwd nobody = *found;

  struct Case {
    const char* name;
    bool by_nobody;  // the link's owner: nobody, or root itself
    bool shared;  // the folder: sticky and writable by all, or root's own
    bool output;  // the link stands for the output (track.kml), or for the input (track.csv)
    bool followed;
  };
  const Case cases[] = {
      {"an output link of another user's in a shared folder", true, true, true, false},
      {"an input link of another user's in a shared folder", true, true, false, false},
      {"an output link of the caller's own in a shared folder", false, true, true, true},
      {"an input link of the caller's own in a shared folder", false, true, false, true},
      {"an output link in a folder the link's owner owns", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // Others may pass through, to the shared folder; the private one is
    // root's alone.
    ::chmod(dir.path.c_str(), 0711);
    const fs::path shared = dir.path / "shared", mine = dir.path / "private";
    fs::create_directory(shared);
    fs::create_directory(mine);
    ::chmod(mine.c_str(), 0700);
    if (c.shared) {
      ::chmod(shared.c_str(), 01777);
    } else {
      ASSERT_EQ(::chown(shared.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
      ::chmod(shared.c_str(), 0755);
    }
    const fs::path target = mine / (c.output ? "secret.conf" : "private.csv");
    spit(target, c.output ? secret : log_csv);
    ::chmod(target.c_str(), 0600);
    const fs::path link = shared / (c.output ? "track.kml" : "track.csv");
    if (c.output) spit(shared / "track.csv", log_csv);
    if (c.by_nobody) {
      ASSERT_TRUE(link_as(nobody, target, link));
    } else {
      fs::create_symlink(target, link);
    }

    const RunReport r = convert_on_disk((shared / "track.csv").string());
    if (c.followed) {
      EXPECT_TRUE(r.finished()) << r.message;
      continue;
    }
    EXPECT_FALSE(r.finished());
    const std::string action = c.output ? " for writing: " : " for reading: ";
    EXPECT_EQ(r.message, "Cannot open " + link.string() + action + "it is a symbolic link of nobody's in " +
                             shared.string() +
                             ", a folder every user may write to; such a link is not followed, since another user "
                             "may have made it to have another file used in its place (remove it, or choose another "
                             "file)");
    EXPECT_EQ(slurp(target), c.output ? secret : log_csv);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(shared / "track.kml") && !c.output);
#ifdef GRIDPIN_CONVERT
    const test::Ran cli = test::run_program(GRIDPIN_CONVERT, {"track.csv"}, shared);
    EXPECT_EQ(cli.status, 1);
    EXPECT_NE(cli.err.find("it is a symbolic link of nobody's in"), std::string::npos) << cli.err;
    EXPECT_EQ(slurp(target), c.output ? secret : log_csv);
#endif
  }
}

}  // namespace
}  // namespace gridpin
