// gridpin-path add|remove FOLDER: the setup program's way to put the
// install folder on the system PATH and to take it off again, whatever the
// PATH's length. Exit status 0: changed; 3: nothing to do (already there,
// or not there); 1: failed, with the reason on standard error.

#include <windows.h>

#include <cstdio>
#include <string>

#include "path_entry.h"

namespace {

constexpr const wchar_t* environment_key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

int failed(const char* what, LSTATUS status) {
  std::fprintf(stderr, "gridpin-path: cannot %s the system PATH (error %ld)\n", what, static_cast<long>(status));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wstring(argv[1]) != L"add" && std::wstring(argv[1]) != L"remove")) {
    std::fprintf(stderr, "usage: gridpin-path add|remove FOLDER\n");
    return 2;
  }
  const bool add = std::wstring(argv[1]) == L"add";
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, environment_key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) return failed("open", status);
  // Read as stored: %SystemRoot% and its kin stay unexpanded.
  DWORD type = REG_EXPAND_SZ, size = 0;
  std::wstring path;
  status = ::RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && size > 0) {
    path.resize(size / sizeof(wchar_t) + 1);
    status = ::RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size);
    path.resize(size / sizeof(wchar_t));
    while (!path.empty() && path.back() == L'\0') path.pop_back();
  } else if (status == ERROR_FILE_NOT_FOUND) {
    status = ERROR_SUCCESS;
  }
  if (status != ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return failed("read", status);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) type = REG_EXPAND_SZ;
  const std::optional<std::wstring> changed =
      add ? gridpin::path_with(path, argv[2]) : gridpin::path_without(path, argv[2]);
  if (!changed) {
    ::RegCloseKey(key);
    return 3;
  }
  status = ::RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed->c_str()),
                            static_cast<DWORD>((changed->size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return failed("write", status);
  // Programs started from now on (a new Command Prompt) see the change.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, &ignored);
  return 0;
}
