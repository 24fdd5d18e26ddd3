#pragma once
// The window's drop-down boxes: editable fields over lists the program
// fills, drawn from the window model's state of each box.

#include <QComboBox>

#include "gridpin/window_model.h"

namespace gridpin {

/// A drop-down list box that the mouse wheel turns only while it has the
/// focus, so that scrolling over the window never changes a choice on the
/// way. Typing never adds entries; what is typed only counts once the
/// model settles it.
class ListBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ListBox(QWidget* parent);
  /// While the arrow keys or the wheel step through the closed box: an
  /// entry passed on the way is selected, not chosen.
  bool stepping() const { return stepping_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool stepping_ = false;
};

/// A drop-down box whose drop-down is a request, not a list: the line
/// colour box opens the colour picker instead.
class DropDownBox final : public ListBox {
  Q_OBJECT
 public:
  using ListBox::ListBox;
  void showPopup() override { emit DropDown(); }
 signals:
  void DropDown();
};

/// Shows the model's chosen entry and text of `which` in `box`, touching
/// only what differs, so that a box being typed in keeps its cursor.
void show_box(QComboBox* box, const WindowModel& model, Box which);
/// Shows `colour` (a screen colour) as the line colour box's background.
void show_line_colour(QComboBox* box, std::int32_t colour);

}  // namespace gridpin
