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
  /// Trips: one path, a new one after a gap of 30 minutes or 2 hours, or
  /// each day; colours; facts; simplification. Each a choice of a few, as
  /// setup.ini's keys take any value.
  QAction* one_path;
  QAction* gap_30m;
  QAction* gap_2h;
  QAction* each_day;
  QAction* colour_none;
  QAction* colour_speed;
  QAction* colour_elevation;
  QAction* colour_trip;
  QAction* facts;
  QAction* simplify;
  /// The precision limit and the point-of-interest interval, each asked
  /// for in a box.
  QAction* hdop;
  QAction* interval;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace gridpin
