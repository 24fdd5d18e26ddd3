/*
 * Builds the button's menu of tickable choices and keeps it in step with the window model in both
 * directions. The constructor makes the entries; connect_to sends a user's tick on to the model,
 * and show_choice sets the ticks, texts and caption from the model. Signals are blocked while
 * show_choice ticks entries, so showing a choice doesn't count as making one. Call connect_to
 * once, since a second call would double the handlers, and call show_choice whenever the model's
 * choices may have changed.
 */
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
  // setMenu below doesn't take ownership, so the button as parent is what frees the menu.
  auto* menu = new QMenu(this);
  auto* forms = new QActionGroup(menu);
  form20 = menu->addAction("KML 2.0 (Google Earth, as always)");
  form22 = menu->addAction("KML 2.2 (fields as data, time stamps)");
  // A QActionGroup is exclusive unless told otherwise: a tick on one form takes it off the other.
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
  QMenu* trips = menu->addMenu("Trips");
  auto* splits = new QActionGroup(trips);
  one_path = trips->addAction("One path through all records");
  gap_30m = trips->addAction("A new trip after 30 minutes without a record");
  gap_2h = trips->addAction("A new trip after 2 hours without a record");
  each_day = trips->addAction("A new trip each day");
  for (QAction* a : {one_path, gap_30m, gap_2h, each_day}) {
    a->setCheckable(true);
    splits->addAction(a);
  }
  QMenu* colours = menu->addMenu("Path colours");
  auto* colourings = new QActionGroup(colours);
  colour_none = colours->addAction("The line colour");
  colour_speed = colours->addAction("By speed");
  colour_elevation = colours->addAction("By elevation");
  colour_trip = colours->addAction("A colour for each trip");
  for (QAction* a : {colour_none, colour_speed, colour_elevation, colour_trip}) {
    a->setCheckable(true);
    colourings->addAction(a);
  }
  facts = menu->addAction("Facts of each trip (distance, times, speeds, climb)");
  facts->setCheckable(true);
  simplify = menu->addAction("Simplify the path (within 5 m)");
  simplify->setCheckable(true);
  menu->addSeparator();
  // These two have no text until show_choice fills in the current limit and interval.
  hdop = menu->addAction(QString());
  interval = menu->addAction(QString());
  setMenu(menu);
  // No handler is connected yet, so this tick reaches no model.
  form20->setChecked(true);
}

void OutputOptions::connect_to(WindowModel& model) {
  // A pick in an exclusive group toggles two entries, the one ticked and the one that loses its
  // tick. The test of `on` lets the ticked one alone set the form.
  connect(form20, &QAction::toggled, this, [&model](bool on) {
    if (on) model.set_kml_form(KmlForm::kml20);
  });
  connect(form22, &QAction::toggled, this, [&model](bool on) {
    if (on) model.set_kml_form(KmlForm::kml22);
  });
  connect(times, &QAction::toggled, this, [&model](bool on) { model.set_time_stamps(on); });
  connect(kmz, &QAction::toggled, this, [&model](bool on) { model.set_kmz(on); });
  // Each trip choice changes one thing of what the model holds.
  const auto change = [this, &model](QAction* action, auto&& how) {
    // `how` is copied into the handler, as the lambdas passed in are gone once connect_to returns,
    // while `model` stays a reference.
    connect(action, &QAction::toggled, this, [&model, how](bool on) {
      // The track is fetched afresh at each toggle, so the edit keeps what other entries have set
      // meanwhile. An entry losing its tick in a group gets here too, and puts the track back as
      // it was.
      TrackChoices t = model.track();
      how(t, on);
      model.set_track(t);
    });
  };
  change(one_path, [](TrackChoices& t, bool on) {
    // This is the one entry that also clears split_distance; the gap and day entries leave it as
    // it is.
    if (on) t.split_gap = 0, t.split_day = false, t.split_distance = 0;
  });
  change(gap_30m, [](TrackChoices& t, bool on) {
    if (on) t.split_gap = 1800, t.split_day = false;
  });
  change(gap_2h, [](TrackChoices& t, bool on) {
    if (on) t.split_gap = 7200, t.split_day = false;
  });
  change(each_day, [](TrackChoices& t, bool on) {
    if (on) t.split_gap = 0, t.split_day = true;
  });
  change(colour_none, [](TrackChoices& t, bool on) {
    if (on) t.colour_by = ColourBy::none;
  });
  change(colour_speed, [](TrackChoices& t, bool on) {
    if (on) t.colour_by = ColourBy::speed;
  });
  change(colour_elevation, [](TrackChoices& t, bool on) {
    if (on) t.colour_by = ColourBy::elevation;
  });
  change(colour_trip, [](TrackChoices& t, bool on) {
    if (on) t.colour_by = ColourBy::trip;
  });
  change(facts, [](TrackChoices& t, bool on) { t.facts = on; });
  // Here the off state counts as well: unticking writes 0, ticking writes 5.
  change(simplify, [](TrackChoices& t, bool on) { t.simplify = on ? 5 : 0; });
  // Once the menu has closed, so that the box asking is the only one up.
  connect(hdop, &QAction::triggered, this,
          [this, &model] { QTimer::singleShot(0, this, [&model] { model.choose_hdop_max(); }); });
  connect(interval, &QAction::triggered, this,
          [this, &model] { QTimer::singleShot(0, this, [&model] { model.choose_poi_interval(); }); });
}

void OutputOptions::keyPressEvent(QKeyEvent* event) {
  // Return, Enter and Space open the menu, as they press a button.
  const int key = event->key();
  // The early return keeps the base class from also taking Space as a press of the button.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
      (key == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
    showMenu();
    return;
  }
  QToolButton::keyPressEvent(event);
}

void OutputOptions::show_choice(const WindowModel& model) {
  const std::initializer_list<QAction*> all = {
      form20,       form22,           gap_30m,     gap_2h, each_day, one_path, colour_none,
      colour_speed, colour_elevation, colour_trip, facts,  simplify, times,    kmz};
  // Otherwise setChecked would emit toggled, and connect_to's handlers would write to the model
  // while it is still being shown.
  for (QAction* a : all) a->blockSignals(true);
  (model.kml_form() == KmlForm::kml22 ? form22 : form20)->setChecked(true);
  times->setChecked(model.time_stamps());
  times->setEnabled(model.time_stamps_available());
  kmz->setChecked(model.kmz());
  // A rule of setup.ini's own (a gap of 45 minutes, a distance) shows no
  // entry ticked: picking one replaces it.
  const TrackChoices& t = model.track();
  // Zero or less means a rule is off. A split_gap of 1800 together with split_day ticks none of
  // these four, as the gap entries need split_day off and each_day needs no gap.
  one_path->setChecked(t.split_gap <= 0 && !t.split_day && t.split_distance <= 0);
  gap_30m->setChecked(t.split_gap == 1800 && !t.split_day);
  gap_2h->setChecked(t.split_gap == 7200 && !t.split_day);
  each_day->setChecked(t.split_day && t.split_gap <= 0);
  colour_none->setChecked(t.colour_by == ColourBy::none);
  colour_speed->setChecked(t.colour_by == ColourBy::speed);
  colour_elevation->setChecked(t.colour_by == ColourBy::elevation);
  colour_trip->setChecked(t.colour_by == ColourBy::trip);
  facts->setChecked(t.facts);
  // A tolerance other than 5 is ticked too: 12 shows as on, and unticking then ticking again makes
  // it 5.
  simplify->setChecked(t.simplify > 0);
  for (QAction* a : all) a->blockSignals(false);
  hdop->setText(qtext(model.hdop_choice()));
  interval->setText(qtext(model.interval_choice()));
  // "Output" with its Alt key's letter: Alt+U.
  QString choice = qtext(model.output_choice());
  // The ampersand goes in before the "u", giving "O&utput"; a caption that starts otherwise gets
  // no mnemonic.
  if (choice.startsWith("Output")) choice.insert(1, '&');
  setText(choice);
}

}  // namespace gridpin
