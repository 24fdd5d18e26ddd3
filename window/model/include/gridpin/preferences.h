#pragma once
// What the window remembers from one run of the program to the next: the
// last folder, the output's form, the path's style, the output type, the
// window's place and the recent files. Kept in the platform's own place
// for such things (QSettings, the registry's per-user key), never in
// setup.ini, which only the user edits.

#include <map>
#include <optional>
#include <string>

namespace gridpin {

class Preferences {
 public:
  virtual ~Preferences() = default;
  /// The value stored under `key`; none when nothing is.
  virtual std::optional<std::string> read(const std::string& key) const = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
};

/// Preferences held in memory while the program runs: for tests, and for a
/// window that remembers nothing.
class MemoryPreferences final : public Preferences {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> read(const std::string& key) const override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void write(const std::string& key, const std::string& value) override { values[key] = value; }
};

}  // namespace gridpin
