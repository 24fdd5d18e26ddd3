// The window's layout: where each control sits, its caption and the name
// a screen reader gives it, the font that makes the captions fit, the
// window's size on small screens, and the order Tab follows.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "main_window.h"
#include "output_options.h"

namespace gridpin {

namespace {

// The layout is given in twips; at 96 pixels per inch 15 twips make one
// pixel, and Qt scales the pixels on denser screens.
constexpr int twips_per_pixel = 15;
QRect twips(int left, int top, int width, int height) {
  return QRect(left / twips_per_pixel, top / twips_per_pixel, width / twips_per_pixel, height / twips_per_pixel);
}

}  // namespace

void MainWindow::build_controls() {
  setAcceptDrops(true);

  // The layout is fixed on form_; the window around it is the same size
  // unless the screen is too small for it (fit_to_screen).
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  form_ = new QWidget;
  form_->setObjectName("form");
  form_->setFixedSize(6615 / twips_per_pixel, 7200 / twips_per_pixel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
  QWidget* const parent = form_;

  auto label = [parent](const char* name, const char* caption_text, QRect where) {
    auto* l = new QLabel(caption_text, parent);
    l->setObjectName(name);
    l->setGeometry(where);
    return l;
  };
  auto list = [](const char* name, auto* box, QRect where) {
    box->setObjectName(name);
    box->setGeometry(where);
    return box;
  };

  Text1 = new QLineEdit(parent);
  Text1->setObjectName("Text1");
  Text1->setGeometry(twips(120, 120, 5895, 285));
  Text1->setAcceptDrops(false);
  browse_csv = new QPushButton("...", parent);
  browse_csv->setObjectName("browse_csv");
  browse_csv->setGeometry(twips(6120, 120, 375, 255));
  // The captions keep their text; "&" only marks the Alt key's letter.
  Label1 = label("Label1", "&Latitude:", twips(120, 600, 855, 255));
  LAT_COL = list("LAT_COL", new ListBox(parent), twips(1080, 600, 1695, 315));
  Label5 = label("Label5", "&Description:", twips(3000, 600, 855, 255));
  FIELDS = new QListWidget(parent);
  FIELDS->setObjectName("FIELDS");
  FIELDS->setGeometry(twips(3000, 840, 3495, 2985));
  // Each entry is selected or cleared on its own by a left click.
  FIELDS->setSelectionMode(QAbstractItemView::MultiSelection);
  Label2 = label("Label2", "L&ongitude:", twips(120, 1080, 855, 255));
  LON_COL = list("LON_COL", new ListBox(parent), twips(1080, 1080, 1695, 315));
  Label3 = label("Label3", "&Elevation:", twips(120, 1560, 855, 255));
  ELEV_COL = list("ELEV_COL", new ListBox(parent), twips(1080, 1560, 1695, 315));
  Label4 = label("Label4", "&Name:", twips(120, 2040, 855, 255));
  NAME_COL = list("NAME_COL", new ListBox(parent), twips(1080, 2040, 1695, 315));
  Label6 = label("Label6", "&Icon:", twips(120, 2520, 855, 255));
  ICON_COL = list("ICON_COL", new ListBox(parent), twips(1080, 2520, 1695, 315));
  Label7 = label("Label7", "Line &Colour:", twips(120, 3000, 855, 255));
  LINE_COL = list("LINE_COL", new DropDownBox(parent), twips(1080, 3000, 1695, 315));
  // The box shows the colour's text; only the picker changes it, and a
  // click anywhere on it opens the picker.
  LINE_COL->lineEdit()->setReadOnly(true);
  Label8 = label("Label8", "Line &Width:", twips(120, 3480, 855, 255));
  LINE_WID = list("LINE_WID", new ListBox(parent), twips(1080, 3480, 1695, 315));
  // Only digits can be typed, and the model keeps the widths of the list.
  // Every digit text passes, so that leaving the box always settles it.
  LINE_WID->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,2}"), LINE_WID));
  type_point = new QRadioButton("Individual &Points", parent);
  type_point->setObjectName("type_point");
  type_point->setGeometry(twips(120, 3840, 1455, 255));
  type_point->setChecked(true);
  type_line = new QRadioButton("Line&string", parent);
  type_line->setObjectName("type_line");
  type_line->setGeometry(twips(120, 4080, 1215, 255));
  // In the strip between the description list and Convert, which no
  // control takes: the form of the output is seen before Convert is pressed.
  output_options = new OutputOptions(parent);
  output_options->setGeometry(twips(3000, 3840, 3495, 225));
  Command1 = new QPushButton("Convert", parent);
  Command1->setObjectName("Command1");
  Command1->setGeometry(twips(3000, 4080, 3495, 615));
  type_both = new QRadioButton("&Both (Linestring/POI's)", parent);
  type_both->setObjectName("type_both");
  type_both->setGeometry(twips(120, 4320, 2775, 255));
  opt_tess = new QCheckBox("&Follow ground (ie ignore elevation)", parent);
  opt_tess->setObjectName("opt_tess");
  opt_tess->setGeometry(twips(120, 4560, 2775, 255));
  opt_tess->setEnabled(false);
  Text2 = new QPlainTextEdit(parent);
  Text2->setObjectName("Text2");
  Text2->setGeometry(twips(120, 4920, 6375, 2175));
  Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2->setAcceptDrops(false);
  // Tab moves on to the next control rather than into the text.
  Text2->setTabChangesFocus(true);
  QPalette help_palette = Text2->palette();
  // The help text sits on the colour of dialog surfaces, not of text fields.
  help_palette.setColor(QPalette::Base, help_palette.color(QPalette::Button));
  Text2->setPalette(help_palette);
  scroll_->setWidget(form_);

  // A label shows its "&" until it has a buddy, so the buddies come before
  // the captions are measured.
  const std::pair<QLabel*, QWidget*> buddies[] = {{Label1, LAT_COL},  {Label2, LON_COL}, {Label3, ELEV_COL},
                                                  {Label4, NAME_COL}, {Label5, FIELDS},  {Label6, ICON_COL},
                                                  {Label7, LINE_COL}, {Label8, LINE_WID}};
  for (const auto& [l, box] : buddies) l->setBuddy(box);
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
                                                    {Command1, "Convert"},
                                                    {Text2, "Help"}};
  for (const auto& [w, name] : names) w->setAccessibleName(name);
  browse_csv->setToolTip("Choose a CSV file (Ctrl+O)");

  // Return or Enter presses a focused button; anywhere else it presses
  // Convert (keyPressEvent).
  browse_csv->setAutoDefault(true);
  Command1->setAutoDefault(true);
  Command1->setDefault(true);

  fit_to_screen();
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
  // The layout keeps its size. Where the screen cannot hold it (a high
  // scale factor on a short screen) the window shrinks to what fits, and
  // the layout scrolls inside it.
  const QSize design = form_->size();
  QSize size = design;
  if (const QScreen* s = screen()) {
    // Room for the window's frame and title bar, which are not known
    // before the window is first shown.
    const QSize room = (s->availableGeometry().size() - QSize(16, 48)).expandedTo(QSize(100, 100));
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool tall = design.height() > room.height();
    const bool wide = design.width() > room.width();
    size = QSize(std::min(design.width() + (tall ? bar : 0), room.width()),
                 std::min(design.height() + (wide ? bar : 0), room.height()));
  }
  const bool scrolls = size != design;
  scroll_->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setFixedSize(size);
}

bool MainWindow::focusNextPrevChild(bool next) {
  // Tab follows the tab indexes of the layout. The three option buttons are
  // one stop, the selected one, where the first of them stands; the arrow
  // keys move within them.
  QRadioButton* const option = type_both->isChecked() ? type_both : type_line->isChecked() ? type_line : type_point;
  QWidget* const stops[] = {Command1, Text1,  browse_csv, LAT_COL,  LON_COL,  FIELDS,   Text2,
                            ELEV_COL, option, opt_tess,   NAME_COL, ICON_COL, LINE_COL, LINE_WID};
  const int n = static_cast<int>(std::size(stops));
  QWidget* const focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < n && focus; ++i)
    if (stops[i] == focus || stops[i]->isAncestorOf(focus)) at = i;
  if (at < 0 && (focus == type_point || focus == type_line || focus == type_both)) at = 8;
  const int from = at >= 0 ? at : next ? -1 : n;
  for (int step = 1; step <= n; ++step) {
    QWidget* const stop = stops[((from + (next ? step : -step)) % n + n) % n];
    if (!stop->isEnabled() || !stop->isVisibleTo(this)) continue;
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scroll_->ensureWidgetVisible(stop);
    return true;
  }
  return false;
}

}  // namespace gridpin
