#include "column_boxes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "dialogs.h"

namespace gridpin {

namespace {

// Black or white, whichever reads better on `background`.
QColor contrasting_text(const QColor& background) {
  const int luma = (299 * background.red() + 587 * background.green() + 114 * background.blue()) / 1000;
  return luma < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

ListBox::ListBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(16);
  // The wheel turns a box only once it has the focus, so the wheel must
  // not be what gives it the focus.
  setFocusPolicy(Qt::StrongFocus);
  // A CSV file dropped on the window is a choice of file, not text to insert.
  lineEdit()->setAcceptDrops(false);
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool step = (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                     key == Qt::Key_Home || key == Qt::Key_End) &&
                    !(event->modifiers() & Qt::AltModifier);
  stepping_ = step;
  QComboBox::keyPressEvent(event);
  stepping_ = false;
}

void ListBox::wheelEvent(QWheelEvent* event) {
  // Left to the window below, which may scroll.
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  stepping_ = true;
  QComboBox::wheelEvent(event);
  stepping_ = false;
}

void show_box(QComboBox* box, const WindowModel& model, Box which) {
  const int index = static_cast<int>(model.index(which));
  if (box->currentIndex() != index) box->setCurrentIndex(index);
  const QString text = qtext(model.text(which));
  if (box->currentText() != text) box->setEditText(text);
}

void show_line_colour(QComboBox* box, std::int32_t colour) {
  // Every colour group, so that the box keeps its colour while disabled;
  // the text in black or white, whichever reads on that colour.
  const QColor background = screen_colour_to_qcolor(colour);
  const QColor ink = contrasting_text(background);
  QColor dimmed = ink;
  dimmed.setAlpha(150);
  QPalette palette = box->palette();
  palette.setColor(QPalette::All, QPalette::Base, background);
  palette.setColor(QPalette::All, QPalette::Text, ink);
  palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
  box->setPalette(palette);
  box->lineEdit()->setPalette(palette);
}

}  // namespace gridpin
