// The setup program's PATH change: the install folder added once and taken
// off again, every other entry kept as written, however long the PATH.
// Built into the unit tests of the Windows build and run under wine.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gridpin/wide_text.h"
#include "path_entry.h"

using namespace gridpin;

namespace {

const std::wstring folder = L"C:\\Program Files\\gridpin";

}  // namespace

TEST(WindowsPathEntry, AddsTheFolderOnce) {
  struct Case {
    const wchar_t* name;
    std::wstring path;
    std::optional<std::wstring> expected;
  };
  const Case cases[] = {
      {L"an empty PATH", L"", folder},
      {L"at the end", L"%SystemRoot%\\system32;C:\\Tools", L"%SystemRoot%\\system32;C:\\Tools;" + folder},
      {L"after a last ;", L"C:\\Tools;", L"C:\\Tools;" + folder},
      {L"there already", L"C:\\Tools;" + folder, std::nullopt},
      {L"there in other letters", L"c:\\program files\\GRIDPIN;C:\\Tools", std::nullopt},
      {L"there with a last backslash", L"C:\\Program Files\\gridpin\\", std::nullopt},
      {L"there in quotes", L"\"C:\\Program Files\\gridpin\";C:\\Tools", std::nullopt},
      {L"a longer folder is another", L"C:\\Program Files\\gridpin2", L"C:\\Program Files\\gridpin2;" + folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    EXPECT_EQ(path_with(c.path, folder), c.expected);
  }
}

TEST(WindowsPathEntry, TakesOnlyTheFolderOff) {
  struct Case {
    const wchar_t* name;
    std::wstring path;
    std::optional<std::wstring> expected;
  };
  const Case cases[] = {
      {L"at the end", L"C:\\Tools;" + folder, L"C:\\Tools"},
      {L"in the middle", L"C:\\A;" + folder + L";C:\\B", L"C:\\A;C:\\B"},
      {L"alone", folder, L""},
      {L"twice, in other letters", L"C:\\A;c:\\PROGRAM FILES\\gridpin\\;C:\\B;" + folder, L"C:\\A;C:\\B"},
      {L"not there", L"C:\\A;C:\\Program Files\\gridpin2", std::nullopt},
      {L"empty entries stay", L"C:\\A;;" + folder + L";%X%", L"C:\\A;;%X%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    EXPECT_EQ(path_without(c.path, folder), c.expected);
  }
}

// The setup program's own strings stop at 1024 characters: a PATH of many
// thousands comes back whole.
TEST(WindowsPathEntry, KeepsALongPathWhole) {
  std::wstring path;
  for (int i = 0; i < 400; ++i) path += L"C:\\Tools\\Program number " + std::to_wstring(i) + L"\\bin;";
  path.pop_back();
  ASSERT_GT(path.size(), 10000u);
  const std::optional<std::wstring> with = path_with(path, folder);
  ASSERT_TRUE(with);
  EXPECT_EQ(*with, path + L";" + folder);
  EXPECT_EQ(path_without(*with, folder), path);
}
