#pragma once
// Every key of setup.ini in one table: its name, what it takes, its default
// and what it does, with how a value is taken and how the value in force is
// written. The reader takes its keys from here, and the sample setup.ini,
// README's table and the defaults of Settings are checked against it.

#include <span>
#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

struct SettingKey {
  /// The key as setup.ini writes it.
  std::string_view key;
  /// The values it takes, in words (values as written in backticks).
  std::string_view type;
  /// The default as setup.ini writes it; what a fresh Settings holds.
  std::string_view default_value;
  /// What it does, in a sentence (names of keys and values in backticks).
  std::string_view meaning;
  /// Takes `value` into `settings`. False when the value cannot be used:
  /// the setting then keeps what it had. An empty value is no mistake: it
  /// keeps what the setting had (ICON_FOLDER's makes it empty).
  bool (*take)(Settings& settings, std::string_view value);
  /// The value in force, as setup.ini would write it.
  std::string (*shown)(const Settings& settings);
};

/// The keys, in the order the sample setup.ini and README give them.
std::span<const SettingKey> setting_keys();

/// The key of that name in any letter case, or nullptr.
const SettingKey* find_setting_key(std::string_view key);

/// The known key nearest to `key`: the fewest letters added, dropped or
/// changed, in any letter case (KML_FORM for KML_FROM).
const SettingKey& nearest_setting_key(std::string_view key);

}  // namespace gridpin
