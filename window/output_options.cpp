#include "output_options.h"

#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>

#include "dialogs.h"
#include "gridpin/window_model.h"

namespace gridpin {

OutputOptions::OutputOptions(QWidget* parent) : QToolButton(parent) {
  setObjectName("output_options");
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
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
}

void OutputOptions::show_choice(const WindowModel& model) {
  for (QAction* a : {form20, form22, times, kmz}) a->blockSignals(true);
  (model.kml_form() == KmlForm::kml22 ? form22 : form20)->setChecked(true);
  times->setChecked(model.time_stamps());
  times->setEnabled(model.time_stamps_available());
  kmz->setChecked(model.kmz());
  for (QAction* a : {form20, form22, times, kmz}) a->blockSignals(false);
  setText(qtext(model.output_choice()));
}

}  // namespace gridpin
