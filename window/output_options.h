#pragma once
// The output's form, beside Convert: a small button that names the choice
// (so it is seen before Convert is pressed) and opens a menu to change it,
// with the precision limit and the point-of-interest interval. The choices
// are the window model's. A Tab stop, and Alt+U.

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
  /// The precision limit and the point-of-interest interval, each asked
  /// for in a box.
  QAction* hdop;
  QAction* interval;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace gridpin
