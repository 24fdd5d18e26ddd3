// What Windows reads from gridpin-convert.exe and gridpin.exe themselves:
// the version shown in their properties, the icon Explorer shows, and the
// manifest that asks for the UTF-8 code page and long paths (and for the
// window visual styles and per-monitor DPI awareness). Built into the unit
// tests of the Windows build and run under wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "gridpin/version.h"
#include "gridpin/wide_text.h"

using namespace gridpin;

namespace {

// Each program, with what its version information and manifest say of it.
struct Program {
  const char* file;
  const char* description;
  std::vector<const char*> manifest_has;
};
const Program programs[] = {
    {"gridpin-convert.exe", "gridpin CSV to KML converter (command line)", {}},
    {"gridpin.exe",
     "gridpin CSV to KML converter",
     {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
      "PerMonitor</dpiAwareness>",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""}},
};

std::wstring path_of(const Program& p) { return widen(std::string(GRIDPIN_PROGRAM_DIR "/") + p.file); }

// A string of the version information's US English block.
std::string version_string(const std::vector<char>& info, const wchar_t* key) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &size) || size == 0) return {};
  return narrow(std::wstring_view(static_cast<const wchar_t*>(value), size - 1));
}

}  // namespace

TEST(WindowsProgram, CarriesItsVersion) {
  for (const Program& p : programs) {
    SCOPED_TRACE(p.file);
    const std::wstring converter = path_of(p);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(converter.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information in " << narrow(converter);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(converter.c_str(), 0, size, info.data()));
    struct Case {
      const wchar_t* key;
      std::string expected;
    };
    const Case cases[] = {
        {L"ProductName", "gridpin"},   {L"ProductVersion", GRIDPIN_VERSION}, {L"FileVersion", GRIDPIN_VERSION},
        {L"OriginalFilename", p.file}, {L"FileDescription", p.description},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(narrow(c.key));
      EXPECT_EQ(version_string(info, c.key), c.expected);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, GRIDPIN_VERSION);
  }
}

TEST(WindowsProgram, CarriesItsIconAndManifest) {
  for (const Program& p : programs) {
    SCOPED_TRACE(p.file);
    const std::wstring converter = path_of(p);
    const HMODULE exe =
        ::LoadLibraryExW(converter.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    // The first icon group is the one Explorer shows: every size of the
    // program's icon, up to 256 pixels.
    const HICON big = static_cast<HICON>(::LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, 0));
    EXPECT_NE(big, nullptr);
    const HICON small = static_cast<HICON>(::LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(small, nullptr);
    if (big) ::DestroyIcon(big);
    if (small) ::DestroyIcon(small);

    const HRSRC found = ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(exe, found)));
    const std::string manifest(text, ::SizeofResource(exe, found));
    for (const char* wanted : {
             "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
             "<requestedExecutionLevel level=\"asInvoker\"",
             "version=\"" GRIDPIN_VERSION ".0\"",
         }) {
      SCOPED_TRACE(wanted);
      EXPECT_NE(manifest.find(wanted), std::string::npos) << manifest;
    }
    for (const char* wanted : p.manifest_has) {
      SCOPED_TRACE(wanted);
      EXPECT_NE(manifest.find(wanted), std::string::npos) << manifest;
    }
    ::FreeLibrary(exe);
  }
}
