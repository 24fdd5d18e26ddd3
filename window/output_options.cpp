#include "output_options.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

#include "dialogs.h"
#include "gridpin/window_model.h"

namespace gridpin {

OutputOptions::OutputOptions(QWidget* parent) : QToolButton(parent) {
  setObjectName("output_options");
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoRaise(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* menu = new QMenu(this);
  auto* forms = new QActionGroup(menu);
  form20 = menu->addAction("KML 2.0 (Google Earth, as always)");
  form22 = menu->addAction("KML 2.2 (fields as data, time stamps)");
  for (QAction* a : {form20, form22}) {
    a->setCheckable(true);
    forms->addAction(a);
  }
  menu->addSeparator();
  times = menu->addAction("Time stamps from the date and time fields");
  times->setCheckable(true);
  kmz = menu->addAction("KMZ archive (with a picked icon)");
  kmz->setCheckable(true);
  menu->addSeparator();
  hdop = menu->addAction(QString());
  interval = menu->addAction(QString());
  setMenu(menu);
  form20->setChecked(true);
}

void OutputOptions::connect_to(WindowModel& model) {
  connect(form20, &QAction::toggled, this, [&model](bool on) {
    if (on) model.set_kml_form(KmlForm::kml20);
  });
  connect(form22, &QAction::toggled, this, [&model](bool on) {
    if (on) model.set_kml_form(KmlForm::kml22);
  });
  connect(times, &QAction::toggled, this, [&model](bool on) { model.set_time_stamps(on); });
  connect(kmz, &QAction::toggled, this, [&model](bool on) { model.set_kmz(on); });
  // Once the menu has closed, so that the box asking is the only one up.
  connect(hdop, &QAction::triggered, this,
          [this, &model] { QTimer::singleShot(0, this, [&model] { model.choose_hdop_max(); }); });
  connect(interval, &QAction::triggered, this,
          [this, &model] { QTimer::singleShot(0, this, [&model] { model.choose_poi_interval(); }); });
}

void OutputOptions::keyPressEvent(QKeyEvent* event) {
  // Return, Enter and Space open the menu, as they press a button.
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
      (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
    showMenu();
    return;
  }
  QToolButton::keyPressEvent(event);
}

void OutputOptions::show_choice(const WindowModel& model) {
  for (QAction* a : {form20, form22, times, kmz}) a->blockSignals(true);
  (model.kml_form() == KmlForm::kml22 ? form22 : form20)->setChecked(true);
  times->setChecked(model.time_stamps());
  times->setEnabled(model.time_stamps_available());
  kmz->setChecked(model.kmz());
  for (QAction* a : {form20, form22, times, kmz}) a->blockSignals(false);
  hdop->setText(qtext(model.hdop_choice()));
  interval->setText(qtext(model.interval_choice()));
  // "Output" with its Alt key's letter: Alt+U.
  QString choice = qtext(model.output_choice());
  if (choice.startsWith("Output")) choice.insert(1, '&');
  setText(choice);
}

}  // namespace gridpin
