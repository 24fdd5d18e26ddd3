#include "output_options.h"

#include <QActionGroup>
#include <QMenu>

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
  for (QAction* a : {form20, form22, times, kmz}) connect(a, &QAction::toggled, this, [this] { show_choice(); });
  form20->setChecked(true);
  show_choice();
}

void OutputOptions::reset(const Settings& settings) {
  time_fields_ = settings.time_fields == "none" ? std::string() : settings.time_fields;
  time_zone_ = settings.time_zone;
  (settings.kml_form == KmlForm::kml22 ? form22 : form20)->setChecked(true);
  times->setChecked(settings.time_fields != "none");
  kmz->setChecked(settings.kmz);
  show_choice();
}

void OutputOptions::apply(Selections& s) const {
  s.kml_form = form22->isChecked() ? KmlForm::kml22 : KmlForm::kml20;
  s.kmz = kmz->isChecked();
  s.time_fields = times->isChecked() ? time_fields_ : std::string("none");
  s.time_zone = time_zone_;
}

void OutputOptions::show_choice() {
  // Time stamps exist only in the KML 2.2 document.
  times->setEnabled(form22->isChecked());
  QString choice = form22->isChecked() ? "Output: KML 2.2" : "Output: KML 2.0";
  if (form22->isChecked() && times->isChecked()) choice += ", time stamps";
  if (kmz->isChecked()) choice += ", KMZ";
  setText(choice);
}

}  // namespace gridpin
