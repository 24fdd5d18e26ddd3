#pragma once
// What the window remembers on Windows: values under the user's own key of
// the registry (HKEY_CURRENT_USER\Software\gridpin), as Windows programs
// keep such things; setup.ini stays the user's to edit. The uninstaller
// leaves the key, as it leaves the user's other files.

#include <string>

#include "gridpin/preferences.h"

namespace gridpin {

class RegistryPreferences final : public Preferences {
 public:
  /// `key`: under HKEY_CURRENT_USER.
  explicit RegistryPreferences(std::wstring key = L"Software\\gridpin") : key_(std::move(key)) {}
  std::optional<std::string> read(const std::string& name) const override;
  /// A value that cannot be stored is not: the window forgets it, and goes
  /// on as it was.
  void write(const std::string& name, const std::string& value) override;
  const std::wstring& key() const { return key_; }

 private:
  std::wstring key_;
};

}  // namespace gridpin
