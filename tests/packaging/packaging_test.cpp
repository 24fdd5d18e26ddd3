// What the installs put where: `cmake --install` of this build (into a
// DESTDIR), the uninstall script, the Debian packages cpack makes of it,
// and the manual pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/version.h"
#include "process.h"

using namespace gridpin::test;
namespace fs = std::filesystem;

namespace {

const fs::path source = GRIDPIN_SOURCE_DIR;
const fs::path build = GRIDPIN_BUILD_DIR;

// The packages' version, as the top entry of their Debian changelog gives it:
// "gridpin (1.0.2-2) unstable; urgency=medium".
std::string package_version() {
  const std::string log = slurp(build / "packaging" / "changelog.Debian");
  const std::size_t open = log.find('('), close = log.find(')');
  return log.substr(open + 1, close - open - 1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

// The files and links under `root`, as paths relative to it, sorted.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> v;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) v.push_back(fs::relative(e.path(), root).string());
  std::sort(v.begin(), v.end());
  return v;
}

// `cmake --install` writes its manifest into the build folder, where the
// uninstall target reads it: a test's install must not take the place of
// the user's.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists(manifest_)) kept_ = slurp(manifest_);
  }
  void TearDown() override {
    if (kept_)
      spit(manifest_, *kept_);
    else
      fs::remove(manifest_);
  }
  Ran install(const fs::path& dest) {
    return run_program(
        "/usr/bin/env",
        {"DESTDIR=" + dest.string(), GRIDPIN_CMAKE, "--install", build.string(), "--prefix", "/usr/local"}, dest);
  }
  fs::path manifest_ = build / "install_manifest.txt";
  std::optional<std::string> kept_;
};

}  // namespace

TEST_F(Install, KeepsAnEditedSetupIni) {
  const std::string sample = slurp(source / "setup.ini");
  struct Case {
    const char* name;
    std::optional<std::string> there;  // /etc/gridpin/setup.ini before
    std::string after;
    std::optional<std::string> beside;  // setup.ini.new after
  };
  const std::vector<Case> cases = {
      {"none yet", std::nullopt, sample, std::nullopt},
      {"the sample", sample, sample, std::nullopt},
      {"edited", "HDOP_MAX=5\n", "HDOP_MAX=5\n", sample},
      {"emptied", "", "", sample},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dest;
    const fs::path settings = dest.path / "etc" / "gridpin" / "setup.ini";
    if (c.there) {
      fs::create_directories(settings.parent_path());
      spit(settings, *c.there);
    }
    const Ran r = install(dest.path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(slurp(settings), c.after);
    const fs::path beside = dest.path / "etc" / "gridpin" / "setup.ini.new";
    EXPECT_EQ(fs::exists(beside), c.beside.has_value());
    if (c.beside) {
      EXPECT_EQ(slurp(beside), *c.beside);
      EXPECT_NE(r.out.find("Kept the edited " + settings.string()), std::string::npos) << r.out;
    }
  }
}

TEST_F(Install, PutsTheProgramsUnderThePrefixAndNothingDebianOnly) {
  TempDir dest;
  const Ran r = install(dest.path);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> expected = {
      "etc/gridpin/setup.ini",
      "usr/local/bin/gridpin",
      "usr/local/bin/gridpin-convert",
      "usr/local/share/applications/gridpin.desktop",
      "usr/local/share/doc/gridpin/CHANGELOG.md",
      "usr/local/share/doc/gridpin/LICENSE",
      "usr/local/share/doc/gridpin/README.md",
      "usr/local/share/icons/hicolor/scalable/apps/gridpin.svg",
      "usr/local/share/man/man1/gridpin-convert.1.gz",
      "usr/local/share/man/man1/gridpin.1.gz",
      "usr/local/share/man/man5/setup.ini.5.gz",
      "usr/local/share/metainfo/io.github.gridpin.gridpin.metainfo.xml",
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    expected.push_back("usr/local/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                       "/apps/gridpin.png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_under(dest.path), expected);
}

TEST_F(Install, UninstallRemovesWhatWasInstalledAndKeepsTheSettings) {
  TempDir dest;
  const Ran installed = install(dest.path);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const Ran r = run_program(
      "/usr/bin/env",
      {"DESTDIR=" + dest.path.string(), GRIDPIN_CMAKE, "-DMANIFEST=" + (build / "install_manifest.txt").string(), "-P",
       (source / "packaging" / "uninstall.cmake").string()},
      dest.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(files_under(dest.path), std::vector<std::string>{"etc/gridpin/setup.ini"});
}

TEST(Packages, EachHoldsItsPart) {
  // Other builds link what the packages must not depend on (the
  // sanitizers' runtimes).
  if (std::string_view(GRIDPIN_BUILD_TYPE) != "Release") GTEST_SKIP() << "the packages are made of release builds";
  TempDir out;
  const Ran made = run_program(GRIDPIN_CPACK,
                               {"--config", (build / "CPackConfig.cmake").string(), "-B", out.path.string()}, out.path);
  ASSERT_EQ(made.status, 0) << made.out << made.err;

  struct Case {
    std::string package;
    std::vector<std::string> depends;  // the packages named, in order
    std::string recommends, breaks, conffiles;
    std::vector<std::string> files;  // besides the folders
  };
  const std::string doc = "./usr/share/doc/";
  auto docs = [&](const std::string& package) {
    return std::vector<std::string>{doc + package + "/README.md.gz", doc + package + "/changelog.Debian.gz",
                                    doc + package + "/changelog.gz", doc + package + "/copyright",
                                    "./usr/share/lintian/overrides/" + package};
  };
  std::vector<Case> cases = {
      // PROJ is opened only for a file that needs it, libzip only for a
      // KMZ, so no link names them: the converter's package names them
      // itself, and the window's has them through it.
      {"gridpin-convert",
       {"libproj25", "libzip4", "libc6", "libgcc-s1", "libstdc++6", "zlib1g"},
       "",
       "gridpin (<< 1.0.2-2)",
       "/etc/gridpin/setup.ini\n",
       {"./etc/gridpin/setup.ini", "./usr/bin/gridpin-convert", "./usr/share/man/man1/gridpin-convert.1.gz",
        "./usr/share/man/man5/setup.ini.5.gz"}},
      {"gridpin",
       {"gridpin-convert", "libc6", "libgcc-s1", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libstdc++6", "zlib1g"},
       "xdg-utils",
       "",
       "",
       {"./usr/bin/gridpin", "./usr/share/applications/gridpin.desktop",
        "./usr/share/icons/hicolor/scalable/apps/gridpin.svg", "./usr/share/man/man1/gridpin.1.gz",
        "./usr/share/metainfo/io.github.gridpin.gridpin.metainfo.xml"}},
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    cases[1].files.push_back("./usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/gridpin.png");
  const std::string version = package_version();
  for (Case& c : cases) {
    SCOPED_TRACE(c.package);
    const fs::path deb = out.path / (c.package + "_" + version + "_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << deb;
    auto field = [&](const char* name) {
      const Ran r = run_program("/usr/bin/dpkg-deb", {"-f", deb.string(), name}, out.path);
      return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
    };
    EXPECT_EQ(field("Package"), c.package);
    EXPECT_EQ(field("Version"), version);
    EXPECT_EQ(field("Source"), "gridpin");
    std::vector<std::string> depends;
    std::istringstream list(field("Depends"));
    for (std::string item; std::getline(list, item, ',');) {
      item.erase(0, item.find_first_not_of(' '));
      depends.push_back(item.substr(0, item.find(' ')));
    }
    EXPECT_EQ(depends, c.depends);
    if (c.package == "gridpin") {
      EXPECT_EQ(field("Depends").rfind("gridpin-convert (= " + version + "),", 0), 0u) << field("Depends");
    }
    EXPECT_EQ(field("Recommends"), c.recommends);
    EXPECT_EQ(field("Breaks"), c.breaks);
    EXPECT_EQ(field("Replaces"), c.breaks);
    // Neither names a web address: the project has none to give.
    EXPECT_EQ(field("Homepage"), "");

    TempDir control;
    ASSERT_EQ(run_program("/usr/bin/dpkg-deb", {"-e", deb.string(), control.path.string()}, out.path).status, 0);
    EXPECT_EQ(fs::exists(control.path / "conffiles") ? slurp(control.path / "conffiles") : "", c.conffiles);

    std::vector<std::string> files = c.files;
    for (const std::string& d : docs(c.package)) files.push_back(d);
    std::sort(files.begin(), files.end());
    std::vector<std::string> held;
    for (const std::string& line : lines(run_program("/usr/bin/dpkg-deb", {"-c", deb.string()}, out.path).out))
      if (line[0] != 'd') held.push_back(line.substr(line.find(" ./") + 1));
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, files);
  }
}

// Every key of the sample setup.ini, in its order and with its default,
// is a key of setup.ini(5), and no other.
TEST(ManualPages, SetupIniNamesEveryKeyWithItsDefault) {
  std::vector<std::string> sample;
  for (const std::string& line : lines(slurp(source / "setup.ini")))
    if (!line.empty() && line[0] != '#') sample.push_back(line);
  // A key's tag: `.B KEY=` when it is empty by default, else
  // `.BI KEY= "default"`.
  const std::regex empty(R"re(^\.B ([A-Z_]+=)$)re"), with_default(R"re(^\.BI ([A-Z_]+=) "(.*)"$)re");
  std::vector<std::string> page;
  const std::vector<std::string> roff = lines(slurp(build / "packaging" / "setup.ini.5"));
  for (std::size_t i = 0; i + 1 < roff.size(); ++i) {
    std::smatch m;
    if (roff[i] != ".TP") continue;
    if (std::regex_match(roff[i + 1], m, empty))
      page.push_back(m[1]);
    else if (std::regex_match(roff[i + 1], m, with_default))
      page.push_back(m[1].str() + m[2].str());
  }
  EXPECT_EQ(page, sample);
}

// man finds nothing to warn about in any of the pages.
TEST(ManualPages, RenderWithoutWarnings) {
  for (const char* page : {"setup.ini.5", "gridpin-convert.1", "gridpin.1"}) {
    SCOPED_TRACE(page);
    TempDir dir;
    const Ran r = run_program(
        "/usr/bin/env",
        {"MANWIDTH=80", "LC_ALL=C.UTF-8", "man", "--warnings", "-l", (build / "packaging" / page).string()}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("SEE ALSO"), std::string::npos);
  }
}
