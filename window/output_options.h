#pragma once
// The output's form, beside Convert: a small button that names the choice
// (so it is seen before Convert is pressed) and opens a menu to change it.
// The choices are the window model's; they start as setup.ini gives them
// and are not saved.

#include <QToolButton>

class QAction;

namespace gridpin {

class WindowModel;

class OutputOptions final : public QToolButton {
  Q_OBJECT
 public:
  explicit OutputOptions(QWidget* parent);

  /// Passes the menu's choices on to `model`, which must outlive the button.
  void connect_to(WindowModel& model);
  /// Shows the model's choices.
  void show_choice(const WindowModel& model);

  QAction* form20;
  QAction* form22;
  /// Time stamps from the recognised fields (or TIME_FIELDS); KML 2.2 only.
  QAction* times;
  QAction* kmz;
};

}  // namespace gridpin
