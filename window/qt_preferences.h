#pragma once
// What the window remembers, kept by QSettings in the user's own place
// (~/.config/gridpin/gridpin.conf), apart from setup.ini.

#include <QSettings>

#include "gridpin/preferences.h"

namespace gridpin {

class QtPreferences final : public Preferences {
 public:
  QtPreferences() : settings_("gridpin", "gridpin") {}
  std::optional<std::string> read(const std::string& key) const override {
    const QVariant value = settings_.value(QString::fromStdString(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
  }
  void write(const std::string& key, const std::string& value) override {
    settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
  }

 private:
  QSettings settings_;
};

}  // namespace gridpin
