// The window's layout: where each control sits, its caption and the name
// a screen reader gives it, the font that makes the captions fit, how the
// controls grow with the window, and the order Tab follows.

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStringListModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "dialogs.h"
#include "gridpin/window_layout.h"
#include "gridpin/window_texts.h"
#include "look.h"
#include "main_window.h"
#include "output_options.h"

namespace gridpin {

namespace {

// The layout is given in twips; at 96 pixels per inch 15 twips make one
// pixel, and Qt scales the pixels on denser screens.
constexpr int twips_per_pixel = 15;
QRect twips(const ControlPlace& p) {
  return QRect(p.left / twips_per_pixel, p.top / twips_per_pixel, p.width / twips_per_pixel,
               p.height / twips_per_pixel);
}
const QSize design_size(layout_width / twips_per_pixel, layout_height / twips_per_pixel);

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

void MainWindow::build_controls() {
  setAcceptDrops(true);

  // The controls sit on form_, at the layout's size or larger as the window
  // grows; on a screen too small for the layout the window is smaller and
  // form_ scrolls inside it (fit_to_screen).
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  form_ = new QWidget;
  form_->setObjectName("form");
  form_->setFixedSize(design_size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  QWidget* const parent = form_;

  auto named = [this](const char* name, auto* w) {
    w->setObjectName(name);
    placed_.emplace_back(name, w);
    return w;
  };
  auto label = [&](const char* name, const char* caption) { return named(name, new QLabel(caption, parent)); };

  Text1 = named("Text1", new QLineEdit(parent));
  Text1->setAcceptDrops(false);
  // The prompt is the empty box's placeholder, never part of the path.
  Text1->setPlaceholderText(qtext(prompt_text));
  browse_csv = named("browse_csv", new QPushButton("...", parent));
  // The captions keep their text; "&" only marks the Alt key's letter.
  Label1 = label("Label1", "&Latitude:");
  LAT_COL = named("LAT_COL", new ListBox(parent));
  Label5 = label("Label5", "&Description:");
  FIELDS = named("FIELDS", new QListWidget(parent));
  // Each entry is selected or cleared on its own by a left click.
  FIELDS->setSelectionMode(QAbstractItemView::MultiSelection);
  FIELDS->setUniformItemSizes(true);
  Label2 = label("Label2", "L&ongitude:");
  LON_COL = named("LON_COL", new ListBox(parent));
  Label3 = label("Label3", "&Elevation:");
  ELEV_COL = named("ELEV_COL", new ListBox(parent));
  Label4 = label("Label4", "&Name:");
  NAME_COL = named("NAME_COL", new ListBox(parent));
  Label6 = label("Label6", "&Icon:");
  ICON_COL = named("ICON_COL", new ListBox(parent));
  Label7 = label("Label7", "Line &Colour:");
  LINE_COL = named("LINE_COL", new DropDownBox(parent));
  // The box shows the colour's text; only the picker changes it, and a
  // click anywhere on it opens the picker.
  LINE_COL->lineEdit()->setReadOnly(true);
  Label8 = label("Label8", "Line &Width:");
  LINE_WID = named("LINE_WID", new ListBox(parent));
  // Only digits can be typed, and the model keeps the widths of the list.
  // Every digit text passes, so that leaving the box always settles it.
  LINE_WID->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,2}"), LINE_WID));
  // A completer would fill an emptied box with the first width, "0", at a
  // key that is no digit: what is not typed must not become the width.
  LINE_WID->setCompleter(nullptr);
  type_point = named("type_point", new QRadioButton("Individual &Points", parent));
  type_point->setChecked(true);
  type_line = named("type_line", new QRadioButton("Line&string", parent));
  // In the strip between the description list and Convert, which no
  // control takes: the form of the output is seen before Convert is pressed.
  output_options = new OutputOptions(parent);
  placed_.emplace_back("output_options", output_options);
  Command1 = named("Command1", new QPushButton("Convert", parent));
  type_both = named("type_both", new QRadioButton("&Both (Linestring/POI's)", parent));
  opt_tess = named("opt_tess", new QCheckBox("&Follow ground (ie ignore elevation)", parent));
  opt_tess->setEnabled(false);

  // Text2's place holds the help text, the track and the first rows.
  panel = new QTabWidget(parent);
  panel->setObjectName("panel");
  panel->setDocumentMode(true);
  panel->tabBar()->setFocusPolicy(Qt::NoFocus);
  placed_.emplace_back("Text2", panel);
  Text2 = new QPlainTextEdit;
  Text2->setObjectName("Text2");
  Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2->setAcceptDrops(false);
  // The help is to read, not to type over, and no Tab stop.
  Text2->setReadOnly(true);
  Text2->setFocusPolicy(Qt::NoFocus);
  QPalette help_palette = Text2->palette();
  // The help text sits on the colour of dialog surfaces, not of text fields.
  help_palette.setColor(QPalette::Base, help_palette.color(QPalette::Button));
  Text2->setPalette(help_palette);
  track = new TrackView(nullptr);
  track->setObjectName("track");
  first_rows = new QTableView;
  first_rows->setObjectName("first_rows");
  first_rows->setFocusPolicy(Qt::NoFocus);
  first_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  first_rows->verticalHeader()->setDefaultSectionSize(first_rows->fontMetrics().height() + 4);
  rows_model_ = new FirstRows(first_rows);
  first_rows->setModel(rows_model_);
  panel->addTab(Text2, "&Help");
  panel->addTab(track, "&Track");
  panel->addTab(first_rows, "First &rows");
  scroll_->setWidget(form_);

  // The column lists share their entries: filled once for all of them.
  fields_model_ = new QStringListModel(this);
  icon_model_ = new QStringListModel(this);
  for (ListBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL}) box->setModel(fields_model_);
  ICON_COL->setModel(icon_model_);
  recent_menu = new QMenu(browse_csv);
  recent_menu->setObjectName("recent_menu");

  // A label shows its "&" until it has a buddy, so the buddies come before
  // the captions are measured.
  const std::pair<QLabel*, QWidget*> buddies[] = {{Label1, LAT_COL},  {Label2, LON_COL}, {Label3, ELEV_COL},
                                                  {Label4, NAME_COL}, {Label5, FIELDS},  {Label6, ICON_COL},
                                                  {Label7, LINE_COL}, {Label8, LINE_WID}};
  for (const auto& [l, box] : buddies) l->setBuddy(box);
  lay_out(design_size);
  fit_font();
  // What a screen reader calls each control; the captions of the labels
  // and buttons would say too little ("...") or nothing (the lists).
  const std::pair<QWidget*, const char*> names[] = {{Text1, "CSV file"},
                                                    {browse_csv, "Choose a CSV file"},
                                                    {LAT_COL, "Latitude field"},
                                                    {LON_COL, "Longitude field"},
                                                    {ELEV_COL, "Elevation field"},
                                                    {NAME_COL, "Name field"},
                                                    {ICON_COL, "Icon field"},
                                                    {FIELDS, "Description fields"},
                                                    {LINE_COL, "Line colour"},
                                                    {LINE_WID, "Line width"},
                                                    {type_point, "Individual Points"},
                                                    {type_line, "Linestring"},
                                                    {type_both, "Both (Linestring/POI's)"},
                                                    {opt_tess, "Follow ground (ie ignore elevation)"},
                                                    {output_options, "Output form"},
                                                    {Command1, "Convert"},
                                                    {Text2, "Help"},
                                                    {track, "Track"},
                                                    {first_rows, "First rows"}};
  for (const auto& [w, name] : names) w->setAccessibleName(name);
  browse_csv->setToolTip("Choose a CSV file (Ctrl+O); right-click or Alt+Down: recent files");

  // Return or Enter presses a focused button; anywhere else it presses
  // Convert (keyPressEvent).
  browse_csv->setAutoDefault(true);
  Command1->setAutoDefault(true);
  Command1->setDefault(true);

  fit_to_screen();
}

QWidget* MainWindow::control(std::string_view name) const {
  for (const auto& [n, w] : placed_)
    if (n == name) return w;
  return nullptr;
}

void MainWindow::lay_out(QSize form) {
  // The layout's places, and what a larger window gives: the path box and
  // the column lists grow across, the description list across and down,
  // the panel below both ways; what sits below the list moves down.
  const int dx = std::max(0, form.width() - design_size.width());
  const int dy = std::max(0, form.height() - design_size.height());
  const int left_grows = dx / 3, right_grows = dx - dx / 3, down = dy / 2;
  for (const auto& [name, w] : placed_) {
    QRect r = twips(*place_of(name));
    if (name == "Text1") r.setWidth(r.width() + dx);
    if (name == "browse_csv") r.translate(dx, 0);
    if (one_of(name, {"LAT_COL", "LON_COL", "ELEV_COL", "NAME_COL", "ICON_COL", "LINE_COL", "LINE_WID"}))
      r.setWidth(r.width() + left_grows);
    if (one_of(name, {"Label5", "FIELDS", "output_options", "Command1"})) r.translate(left_grows, 0);
    if (one_of(name, {"FIELDS", "output_options", "Command1"})) r.setWidth(r.width() + right_grows);
    if (name == "FIELDS") r.setHeight(r.height() + down);
    if (one_of(name, {"type_point", "type_line", "type_both", "opt_tess", "output_options", "Command1"}))
      r.translate(0, down);
    if (name == "Text2") r = QRect(r.left(), r.top() + down, r.width() + dx, r.height() + dy - down);
    w->setGeometry(r);
  }
}

void MainWindow::fit_font() {
  // The layout was drawn around a narrow 8 point font. Desktop fonts are
  // wider, so the text is narrowed until every caption fits its fixed box
  // (Qt picks a condensed face, or narrows the glyphs itself).
  QWidget* const captioned[] = {Label1, Label2, Label3,     Label4,    Label5,    Label6,
                                Label7, Label8, type_point, type_line, type_both, opt_tess};
  QFont f = font();
  f.setPointSizeF(8);
  for (int stretch : {100, 87, 75, 62}) {
    f.setStretch(stretch);
    setFont(f);
    bool fits = true;
    for (QWidget* w : captioned) fits = fits && w->sizeHint().width() <= w->width();
    if (fits) break;
  }
}

void MainWindow::fit_to_screen() {
  // The window opens at the layout's size and may grow. Where the screen
  // cannot hold the layout (a high scale factor on a short screen) the
  // window shrinks to what fits, and the layout scrolls inside it.
  QSize size = design_size;
  if (const QScreen* s = screen()) {
    // Room for the window's frame and title bar, which are not known
    // before the window is first shown.
    const QSize room = (s->availableGeometry().size() - QSize(16, 48)).expandedTo(QSize(100, 100));
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool tall = design_size.height() > room.height();
    const bool wide = design_size.width() > room.width();
    size = QSize(std::min(design_size.width() + (tall ? bar : 0), room.width()),
                 std::min(design_size.height() + (wide ? bar : 0), room.height()));
  }
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setMinimumSize(size);
  resize(size);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The controls fill the window once it is larger than the layout.
  const QSize form = design_size.expandedTo(size());
  if (form != form_->size()) {
    form_->setFixedSize(form);
    lay_out(form);
  }
}

bool MainWindow::focusNextPrevChild(bool next) {
  // Tab follows the layout: the path and its button, the left column top
  // to bottom, then the right one. The three option buttons are one stop,
  // the selected one, where the first of them stands; the arrow keys move
  // within them.
  QRadioButton* const option = type_both->isChecked() ? type_both : type_line->isChecked() ? type_line : type_point;
  std::vector<QWidget*> stops;
  for (std::string_view name : tab_order) stops.push_back(name == "type_point" ? option : control(name));
  const int n = static_cast<int>(stops.size());
  QWidget* const focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < n && focus; ++i)
    if (stops[static_cast<std::size_t>(i)] == focus || stops[static_cast<std::size_t>(i)]->isAncestorOf(focus)) at = i;
  if (at < 0 && (focus == type_point || focus == type_line || focus == type_both))
    at = static_cast<int>(std::find(tab_order.begin(), tab_order.end(), "type_point") - tab_order.begin());
  const int from = at >= 0 ? at : next ? -1 : n;
  for (int step = 1; step <= n; ++step) {
    QWidget* const stop = stops[static_cast<std::size_t>(((from + (next ? step : -step)) % n + n) % n)];
    if (!stop->isEnabled() || !stop->isVisibleTo(this)) continue;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scroll_->ensureWidgetVisible(stop);
    return true;
  }
  return false;
}

}  // namespace gridpin
