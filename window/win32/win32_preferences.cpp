/*
 * Reads and writes the window's remembered texts as string values under one registry key of the
 * current user.
 */
#include "win32_preferences.h"

#include <windows.h>

#include "gridpin/wide_text.h"

namespace gridpin {

std::optional<std::string> RegistryPreferences::read(const std::string& name) const {
  const std::wstring value_name = widen(name);
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // One character more than the size reported. For "abc" that size is 8 bytes with the null, so
  // the buffer holds 5 characters; the second call sets `bytes` to 8 again and the text is cut to
  // 3.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), value_name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  // The size counts the ending null.
  text.resize(bytes / sizeof(wchar_t) > 0 ? bytes / sizeof(wchar_t) - 1 : 0);
  return narrow(text);
}

// Creates the key if it is missing.
void RegistryPreferences::write(const std::string& name, const std::string& value) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return;
  // REG_SZ data includes its ending null, hence size() + 1 below.
  const std::wstring text = widen(value);
  ::RegSetValueExW(key, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

}  // namespace gridpin
