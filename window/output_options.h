#pragma once
// The output's form, beside Convert: a small button that names the choice
// (so it is seen before Convert is pressed) and opens a menu to change it.
// The choices start as setup.ini gives them and are not saved.

#include <QToolButton>
#include <string>

#include "gridpin/state.h"

class QAction;

namespace gridpin {

class OutputOptions final : public QToolButton {
  Q_OBJECT
 public:
  explicit OutputOptions(QWidget* parent);

  /// The choices as `settings` give them.
  void reset(const Settings& settings);
  /// Writes the choices into `s`: form, KMZ, time fields and time zone.
  void apply(Selections& s) const;

  QAction* form20;
  QAction* form22;
  /// Time stamps from the recognised fields (or TIME_FIELDS); KML 2.2 only.
  QAction* times;
  QAction* kmz;

 private:
  void show_choice();

  std::string time_fields_;
  int time_zone_ = 0;
};

}  // namespace gridpin
