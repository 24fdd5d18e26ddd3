#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "dialogs.h"
#include "gridpin/colour.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/settings.h"
#include "gridpin/version.h"
#include "output_options.h"

namespace gridpin {

namespace {

constexpr const char* caption = "gridpin v" GRIDPIN_VERSION;
constexpr const char* title = "gridpin";
constexpr const char* csv_filter = "Comma Seperated Value Files (CSV)|*.csv";
constexpr const char* icon_filter = "Google Earth Paddle Files (PNG)|*.png";
constexpr const char* icon_folder = "C:\\Program Files\\Google\\Google Earth\\res\\paddle\\";
constexpr const char* kml_filter = "Google Earth Files (KML)|*.kml";
constexpr const char* kmz_filter = "Google Earth Files (KMZ)|*.kmz";

// The layout is given in twips; at 96 pixels per inch 15 twips make one
// pixel, and Qt scales the pixels on denser screens.
constexpr int twips_per_pixel = 15;
QRect twips(int left, int top, int width, int height) {
  return QRect(left / twips_per_pixel, top / twips_per_pixel, width / twips_per_pixel, height / twips_per_pixel);
}

// Paths are bytes on POSIX; the controls show them in the file-name encoding.
std::string path_bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A drop-down list box of the window: an editable field over a list that
// the program fills; typing never adds entries. What is typed only counts
// once it names an entry (settle_box).
QComboBox* column_list(QWidget* parent, QComboBox* box) {
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(16);
  // The wheel turns a box only once it has the focus (ListBox), so the
  // wheel must not be what gives it the focus.
  box->setFocusPolicy(Qt::StrongFocus);
  // A CSV file dropped on the window is a choice of file, not text to insert.
  box->lineEdit()->setAcceptDrops(false);
  box->setParent(parent);
  return box;
}

// "~" and "~/..." name the home folder, as in a shell; a relative path is
// taken from the folder the program was started in.
QString expand_path(const QString& typed) {
  QString path = typed.trimmed();
  if (path == "~" || path.startsWith("~/")) path = QDir::homePath() + path.mid(1);
  return QFileInfo(path).absoluteFilePath();
}

// "1 record", "2 records".
QString count_of(count_t n, const char* one, const char* many) {
  return QString::number(n) + ' ' + (n == 1 ? one : many);
}

// Black or white, whichever reads better on `background`.
QColor contrasting_text(const QColor& background) {
  const int luma = (299 * background.red() + 587 * background.green() + 114 * background.blue()) / 1000;
  return luma < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

const std::string& help_text() {
  static const std::string text = [] {
    static constexpr std::array<std::string_view, 23> lines = {
        "To convert a CSV file to a KML file;",
        "",
        "1) Select a CSV file by clicking the browse button (top right).",
        "2) Once selected the file will be processed to show what fields can be used.",
        "3) Select a Latitude field from the drop down.",
        "4) Select a Longitude field from the drop down.",
        "5) Select a Elevation field from the drop down.",
        "6) Select a Name field from the drop down.",
        "7) Select a Icon field from the drop down.",
        "8) Select the fields you want in the description for each point.",
        "9) Press convert!",
        "",
        "TIPS:",
        "",
        "1) Google Earth requires Latitude/Longitude to be in decimal degrees.",
        "2) Co-ordinates should be signed in the CSv file i.e. 75W should be -75. You can use additional fields "
        "named N/S & E/W to dictate co-ordinate direction.",
        "3) Goole Earth requires Elevation in meters.",
        "4) Elevation will be converted to meters if the elevation field contains the letters 'ft' (for feet) eg "
        "100ft will be converted to 30.48m",
        "5) Fields that are automatically recognised are LAT_DEC, LONG_DEC, NAME, ICON and ELEVATION these will be "
        "selected as the Latitude, Longitude and Elevation if they are present in the file (the can be "
        "overridden).",
        "6) The more fields that are used in the description the bigger the file.",
        "7) Valid icon names are listed under the Google Earth sub-folder \\res\\paddle e.g. ylw-stars-lv.png - all "
        "that is required is the image name.",
        "8) The icon base folder (i.e. paddle) can be changed in the setup.ini file.",
        "9) See the setup.ini file for additional settings.",
    };
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joined += "\r\n";
      joined += lines[i];
    }
    return joined;
  }();
  return text;
}

void ListBox::wheelEvent(QWheelEvent* event) {
  // Left to the window below, which may scroll.
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

MainWindow::MainWindow(Dialogs& dialogs, WindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), dialogs_(dialogs), options_(std::move(options)) {
  build_controls();
  Form_Load();
}

MainWindow::~MainWindow() {
  // The controls go only after this part of the window, and a box that
  // loses the focus as they go would still settle itself here.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void MainWindow::build_controls() {
  setWindowTitle(caption);
  setAcceptDrops(true);

  // The layout is fixed on form_; the window around it is the same size
  // unless the screen is too small for it (fit_to_screen).
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(false);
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
  auto list = [parent](const char* name, ListBox* box, QRect where) {
    column_list(parent, box);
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
  LAT_COL = list("LAT_COL", new ListBox, twips(1080, 600, 1695, 315));
  Label5 = label("Label5", "&Description:", twips(3000, 600, 855, 255));
  FIELDS = new QListWidget(parent);
  FIELDS->setObjectName("FIELDS");
  FIELDS->setGeometry(twips(3000, 840, 3495, 2985));
  // Each entry is selected or cleared on its own by a left click.
  FIELDS->setSelectionMode(QAbstractItemView::MultiSelection);
  FIELDS->viewport()->installEventFilter(this);
  Label2 = label("Label2", "L&ongitude:", twips(120, 1080, 855, 255));
  LON_COL = list("LON_COL", new ListBox, twips(1080, 1080, 1695, 315));
  Label3 = label("Label3", "&Elevation:", twips(120, 1560, 855, 255));
  ELEV_COL = list("ELEV_COL", new ListBox, twips(1080, 1560, 1695, 315));
  Label4 = label("Label4", "&Name:", twips(120, 2040, 855, 255));
  NAME_COL = list("NAME_COL", new ListBox, twips(1080, 2040, 1695, 315));
  Label6 = label("Label6", "&Icon:", twips(120, 2520, 855, 255));
  ICON_COL = list("ICON_COL", new ListBox, twips(1080, 2520, 1695, 315));
  Label7 = label("Label7", "Line &Colour:", twips(120, 3000, 855, 255));
  LINE_COL = static_cast<DropDownBox*>(list("LINE_COL", new DropDownBox, twips(1080, 3000, 1695, 315)));
  // The box shows the colour's text; only the picker changes it, and a
  // click anywhere on it opens the picker.
  LINE_COL->lineEdit()->setReadOnly(true);
  LINE_COL->lineEdit()->installEventFilter(this);
  Label8 = label("Label8", "Line &Width:", twips(120, 3480, 855, 255));
  LINE_WID = list("LINE_WID", new ListBox, twips(1080, 3480, 1695, 315));
  // Only digits can be typed, and settle_box keeps the widths of the list.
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
  auto* open = new QShortcut(QKeySequence::Open, form_);
  connect(open, &QShortcut::activated, browse_csv, &QPushButton::click);

  connect(browse_csv, &QPushButton::clicked, this, &MainWindow::browse_csv_Click);
  connect(ICON_COL, &QComboBox::activated, this, &MainWindow::ICON_COL_Click);
  connect(LINE_COL, &DropDownBox::DropDown, this, &MainWindow::LINE_COL_DropDown);
  connect(LINE_WID, &QComboBox::activated, this, &MainWindow::LINE_WID_Click);
  connect(type_point, &QRadioButton::clicked, this, &MainWindow::type_point_Click);
  connect(type_line, &QRadioButton::clicked, this, &MainWindow::type_line_Click);
  connect(type_both, &QRadioButton::clicked, this, &MainWindow::type_both_Click);
  connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
  // Text typed into a box counts once the user is done with it: Return, or
  // the focus going elsewhere.
  for (QComboBox* box : std::initializer_list<QComboBox*>{LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, LINE_WID})
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, box] { settle_box(box); });
  for (QComboBox* box :
       std::initializer_list<QComboBox*>{LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, LINE_COL, LINE_WID})
    box->installEventFilter(this);
  scroll_->setFocusPolicy(Qt::NoFocus);
  connect(Text1, &QLineEdit::returnPressed, this, [this] { confirm_typed_path(true); });
  Text1->installEventFilter(this);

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

void MainWindow::Form_Load() {
  if (options_.fso) {
    fso_ = options_.fso;
  } else {
    own_fso_ = std::make_unique<DiskFileSystem>();
    fso_ = own_fso_.get();
  }
  settings_ = read_settings(*fso_, find_settings_file(*fso_, options_.settings_path, settings_places(*fso_)));
  line_color_ = normalise_colour(settings_.line_color);
  line_width_ = settings_.line_width;
  output_options->reset(settings_);

  Text1->setText(text(prompt_text));
  Text1->setCursorPosition(0);
  QString help = text(help_text());
  help.replace("\r\n", "\n");
  Text2->setPlainText(help);

  for (QComboBox* box :
       std::initializer_list<QComboBox*>{LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, LINE_COL, LINE_WID})
    box->clear();
  FIELDS->clear();

  // The colour text is mended where it is too short, so the box and the
  // path show the same colour.
  show_line_colour(GetOLEColour(line_color_));
  LINE_COL->setEditText(text(line_color_));

  for (int width = 0; width <= 10; ++width) LINE_WID->addItem(QString::number(width));
  if (line_width_ >= 0 && line_width_ <= 10) {
    LINE_WID->setCurrentIndex(line_width_);
    LINE_WID_Click();
  } else {
    // A width outside the list shows no entry and is used as it is.
    LINE_WID->setCurrentIndex(-1);
  }

  for (QWidget* w : std::initializer_list<QWidget*>{LINE_COL, LINE_WID, Label7, Label8}) w->setEnabled(false);
  Command1->setFocus();
}

void MainWindow::show_line_colour(std::int32_t colour) {
  // Every colour group, so that the box keeps its colour while disabled;
  // the text in black or white, whichever reads on that colour.
  const QColor background = screen_colour_to_qcolor(colour);
  const QColor ink = contrasting_text(background);
  QColor dimmed = ink;
  dimmed.setAlpha(150);
  QPalette palette = LINE_COL->palette();
  palette.setColor(QPalette::All, QPalette::Base, background);
  palette.setColor(QPalette::All, QPalette::Text, ink);
  palette.setColor(QPalette::Disabled, QPalette::Text, dimmed);
  LINE_COL->setPalette(palette);
  LINE_COL->lineEdit()->setPalette(palette);
}

void MainWindow::browse_csv_Click() {
  if (running_) return;
  QString path = dialogs_.open_file(this, csv_filter, QString(), QString());
  if (path.isEmpty()) return;
  choose_csv(path);
}

bool MainWindow::choose_csv(const QString& path) {
  Text1->setText(path);
  Text1->setCursorPosition(0);
  Text1->setToolTip(path);
  setWindowTitle(QFileInfo(path).fileName() + " - " + caption);
  analysed_path_ = path;
  analysed_ok_ = false;
  HeaderLoad load = load_header(*fso_, path_bytes(path), settings_);
  header_ = std::move(load.info);
  const std::optional<std::string>& problem = load.problem;

  for (QComboBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL}) box->clear();
  FIELDS->clear();
  if (problem) {
    // The header analysis has been cleared too, so nothing of the previous
    // file remains to mix with this one.
    dialogs_.message(this, text(*problem), title, Dialogs::Icon::warning);
    return false;
  }

  for (const std::string& field : header_.header) {
    const QString name = text(field);
    for (QComboBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL}) box->addItem(name);
    FIELDS->addItem(name);
    FIELDS->item(FIELDS->count() - 1)->setSelected(true);
  }
  // The picked-icon choice comes after the fields, so that every index
  // before it is still a field number; the icon list drops down whole, so
  // that it is in sight without scrolling however many fields there are.
  if (!header_.header.empty()) ICON_COL->addItem(text(browse_entry));
  ICON_COL->setMaxVisibleItems(std::max(16, ICON_COL->count()));
  FIELDS->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);

  auto preselect = [](QComboBox* box, position_t position) {
    box->setCurrentIndex(position == no_position ? -1 : static_cast<int>(position));
  };
  preselect(LAT_COL, header_.pos_lat);
  preselect(LON_COL, header_.pos_lon);
  preselect(ELEV_COL, header_.pos_elev);
  preselect(NAME_COL, header_.pos_name);
  if (header_.pos_icon != no_position) {
    preselect(ICON_COL, header_.pos_icon);
    ICON_COL_Click();
  } else {
    preselect(ICON_COL, no_position);
  }
  // Latitude or longitude not recognised: say what the first lines suggest.
  if (!load.hint.empty()) dialogs_.message(this, text(load.hint), title, Dialogs::Icon::information);
  analysed_ok_ = true;
  return true;
}

void MainWindow::choose_csv_when_shown(const QString& path) {
  if (windowHandle() && windowHandle()->isExposed()) {
    QTimer::singleShot(0, this, [this, path] { choose_csv(path); });
    return;
  }
  pending_path_ = path;
  if (isVisible() && windowHandle()) windowHandle()->installEventFilter(this);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window manager places the window only after it is shown; once it
  // is on screen (its first expose) a message box can centre itself over it.
  if (!pending_path_.isEmpty() && windowHandle()) windowHandle()->installEventFilter(this);
}

void MainWindow::confirm_typed_path(bool again) {
  if (running_) return;
  const QString typed = Text1->text();
  if (typed.trimmed().isEmpty() || typed == text(prompt_text)) return;
  // The focus leaving the box reads a path once; Return reads it again,
  // say once the file named has been made.
  if (typed == analysed_path_ && (analysed_ok_ || !again)) return;
  choose_csv(expand_path(typed));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, [this, path = pending_path_] { choose_csv(path); });
    pending_path_.clear();
  }
  // A multiple-selection list reports no button releases of its own.
  if (watched == FIELDS->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    FIELDS_MouseUp(button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : button == Qt::MiddleButton ? 4 : 0);
  }
  if (watched == LINE_COL->lineEdit() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LINE_COL->showPopup();
    return true;
  }
  if (event->type() == QEvent::KeyPress && qobject_cast<ListBox*>(watched)) {
    auto* box = static_cast<ListBox*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (box == LINE_COL && key->key() == Qt::Key_Space) {
      LINE_COL->showPopup();
      return true;
    }
    // Return in a box settles it and presses Convert. The box's own text
    // field would keep the key where it completes a typed name.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (box != LINE_COL) settle_box(box);
      if (!running_) Command1->click();
      return true;
    }
  }
  if (watched == Text1 && event->type() == QEvent::FocusOut) {
    // A click on "..." or Convert goes on to that button, which deals with
    // the path itself: the dialog replaces it, Convert reads it and asks to
    // check the fields. A window losing the focus to another is no "done".
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    QWidget* const to = QApplication::focusWidget();
    const bool to_button = reason == Qt::MouseFocusReason && (to == browse_csv || to == Command1);
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !to_button)
      // Once the focus has moved, since reading may show a message box.
      QTimer::singleShot(0, this, [this] { confirm_typed_path(false); });
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::FIELDS_MouseUp(int Button) {
  if (Button != 2) return;
  for (int i = 0; i < FIELDS->count(); ++i) FIELDS->item(i)->setSelected(!FIELDS->item(i)->isSelected());
  FIELDS->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void MainWindow::ICON_COL_Click() {
  // The entry picked, not the box's text, which shows a picked file's name.
  if (ICON_COL->itemText(ICON_COL->currentIndex()) != text(browse_entry)) return;
  global_paddle_.clear();
  icon_file_.clear();
  QString path = dialogs_.open_file(this, icon_filter, icon_folder, QString());
  if (!path.isEmpty()) {
    global_paddle_ = getFileName(path_bytes(path));
    icon_file_ = path_bytes(path);
  }
  ICON_COL->setEditText(shown_text(ICON_COL));
}

void MainWindow::LINE_WID_Click() { line_width_ = static_cast<std::int16_t>(LINE_WID->currentIndex()); }

void MainWindow::LINE_COL_DropDown() {
  // The picker starts on pure red whatever the colour is now.
  std::int32_t colour = ShowColorDialog(this, true, 255);
  if (colour == -1) return;
  show_line_colour(colour);
  line_color_ = GetGoogleColour(colour);
  LINE_COL->setEditText(text(line_color_));
}

std::int32_t MainWindow::ShowColorDialog(QWidget* hParent, bool bFullOpen, std::int32_t InitColor) {
  const std::array<std::int32_t, 16> custom{};
  std::int32_t initial = 0;
  if (InitColor != 0) {
    // There are no system colours here: a plain screen colour translates to
    // itself, anything with bits above the blue byte cannot be translated.
    initial = (InitColor & ~0xFFFFFF) == 0 ? InitColor : -1;
  }
  return dialogs_.choose_colour(hParent, bFullOpen, initial, custom);
}

void MainWindow::set_type_controls(bool tess, bool icon, bool line) {
  opt_tess->setEnabled(tess);
  ICON_COL->setEnabled(icon);
  Label6->setEnabled(icon);
  LINE_COL->setEnabled(line);
  LINE_WID->setEnabled(line);
  Label7->setEnabled(line);
  Label8->setEnabled(line);
}

void MainWindow::type_point_Click() { set_type_controls(false, true, false); }
void MainWindow::type_line_Click() { set_type_controls(true, false, true); }
void MainWindow::type_both_Click() { set_type_controls(true, true, true); }

QString MainWindow::shown_text(const QComboBox* box) const {
  const int index = box->currentIndex();
  if (index < 0) return {};
  const QString entry = box->itemText(index);
  if (box == ICON_COL && entry == text(browse_entry) && !global_paddle_.empty()) return text(global_paddle_);
  return entry;
}

void MainWindow::settle_box(QComboBox* box) {
  // What a box shows is what is converted: typed text that names an entry
  // (in any letter case) picks it, an emptied column box means none, and
  // anything else is not taken, the box showing its choice again.
  const QString typed = box->currentText();
  if (typed == shown_text(box)) return;
  int index = -1;
  if (!typed.isEmpty()) {
    index = box->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) index = box->findText(typed, Qt::MatchFixedString);
  }
  // A width of none would be no width at all.
  if (index < 0 && (!typed.isEmpty() || box == LINE_WID)) {
    box->setEditText(shown_text(box));
    return;
  }
  box->setCurrentIndex(index);
  box->setEditText(shown_text(box));
  if (box == ICON_COL) ICON_COL_Click();
  if (box == LINE_WID) LINE_WID_Click();
}

void MainWindow::settle_boxes() {
  for (QComboBox* box : std::initializer_list<QComboBox*>{LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, LINE_WID})
    settle_box(box);
}

Selections MainWindow::selections() const {
  Selections s;
  s.Text1 = path_bytes(Text1->text());
  s.LAT_COL = LAT_COL->currentIndex();
  s.LON_COL = LON_COL->currentIndex();
  s.ELEV_COL = ELEV_COL->currentIndex();
  s.NAME_COL = NAME_COL->currentIndex();
  s.ICON_COL = ICON_COL->currentIndex();
  s.ICON_COL_browse = ICON_COL->itemText(ICON_COL->currentIndex()) == text(browse_entry);
  s.FIELDS.resize(static_cast<std::size_t>(FIELDS->count()));
  for (int i = 0; i < FIELDS->count(); ++i) s.FIELDS[static_cast<std::size_t>(i)] = FIELDS->item(i)->isSelected();
  s.type = type_both->isChecked() ? OutputType::both : type_line->isChecked() ? OutputType::line : OutputType::points;
  s.opt_tess = opt_tess->isChecked();
  s.global_paddle = global_paddle_;
  s.line_color = line_color_;
  s.line_width = line_width_;
  s.icon_file = icon_file_;
  output_options->apply(s);
  return s;
}

void MainWindow::Command1_Click() {
  if (running_) return;
  settle_boxes();
  const QString typed = Text1->text();
  if (typed == text(prompt_text) || typed.trimmed().isEmpty()) {
    dialogs_.message(this, "Please select a CSV file", QString(), Dialogs::Icon::none);
    return;
  }
  if (typed != analysed_path_ || !analysed_ok_) {
    // A path typed and never read: the lists hold another file's fields,
    // or none. It is read now, and the user checks the choices it brings
    // before anything is written.
    if (choose_csv(expand_path(typed)))
      dialogs_.message(this,
                       "The fields of " + QFileInfo(Text1->text()).fileName() +
                           " have been read. Check the Latitude, Longitude and other fields, then press Convert again.",
                       title, Dialogs::Icon::information);
    return;
  }

  Selections chosen = selections();
  for (;;) {
    const RunReport report = run_with_progress(chosen);
    if (close_when_stopped_) {
      QTimer::singleShot(0, this, &QWidget::close);
      return;
    }
    if (!report.output_failed()) {
      show_report(report, chosen);
      return;
    }
    // Another folder may take the file: the same name, in one the user picks.
    const QString save_as = QString::fromUtf8("Save As\u2026");
    if (dialogs_.ask(this, text(report.message), title, Dialogs::Icon::warning, {save_as, "OK"}) != 0) return;
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(report.output_path))).fileName();
    const QString path = dialogs_.save_file(this, chosen.kmz ? kmz_filter : kml_filter, QDir::home().filePath(name));
    if (path.isEmpty()) return;
    chosen.output_path = path_bytes(path);
  }
}

RunReport MainWindow::run_with_progress(const Selections& selections) {
  // The run goes on a worker thread so that a long one can show how far it
  // has come and be cancelled. The controls take no input meanwhile: the
  // thread waits at first, and then the controls are disabled while the
  // progress dialog shows, so nothing changes while the run reads the
  // header analysis and the settings; the run writes nothing of the
  // window's. The window itself still answers, so that closing it can
  // cancel the run.
  std::atomic<int> percent{0};
  cancel_ = false;
  running_ = true;
  ProgressHook hook = [&](const Progress& progress) {
    percent = static_cast<int>(progress.fraction() * 100);
    // Held while the user is asked whether to cancel, so that the answer
    // still finds the run to cancel.
    while (paused_ && !cancel_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !cancel_.load();
  };
  std::future<RunReport> run =
      std::async(std::launch::async, [&] { return run_conversion(*fso_, header_, settings_, selections, hook); });

  if (run.wait_for(options_.progress_delay) != std::future_status::ready) {
    const QPointer<QWidget> had_focus = QApplication::focusWidget();
    form_->setEnabled(false);
    QProgressDialog dialog(this);
    dialog.setWindowTitle(title);
    dialog.setLabelText("Converting " + QFileInfo(text(selections.Text1)).fileName() + " ...");
    dialog.setCancelButtonText("Cancel");
    dialog.setRange(0, 100);
    dialog.setWindowModality(Qt::NonModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QEventLoop loop;
    progress_loop_ = &loop;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        loop.quit();
        return;
      }
      dialog.setValue(percent.load());
    });
    connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
      cancel_ = true;
      loop.quit();
    });
    dialog.setValue(percent.load());
    dialog.show();
    poll.start();
    loop.exec();
    progress_loop_ = nullptr;
    form_->setEnabled(true);
    if (had_focus) had_focus->setFocus();
  }
  // After a cancel the run stops at its next progress report.
  RunReport report;
  try {
    report = run.get();
  } catch (const std::exception& e) {
    report.outcome = RunReport::Outcome::failed;
    report.message = std::string("The conversion stopped: ") + e.what();
  }
  running_ = false;
  return report;
}

void MainWindow::show_report(const RunReport& report, const Selections& selections) {
  switch (report.outcome) {
    case RunReport::Outcome::finished: {
      // The lines with a wrong number of fields, how many each should have,
      // then the records whose position is not a number.
      QString problems = text(report.problem_text());
      if (!report.problems.empty())
        problems +=
            "Each line should have " + count_of(header_.header_item_count, "field", "fields") + ", as the header has.";
      if (report.not_a_number_count != 0) {
        if (!problems.isEmpty() && !problems.endsWith('\n')) problems += "\r\n";
        problems += text(report.not_a_number_text()) + "\r\n";
      }
      if (!problems.isEmpty()) dialogs_.message(this, problems, title, Dialogs::Icon::information);
      show_finished(report, selections);
      break;
    }
    case RunReport::Outcome::cancelled:
      dialogs_.message(this, text(report.message), title, Dialogs::Icon::information);
      break;
    case RunReport::Outcome::refused:
    case RunReport::Outcome::failed: dialogs_.message(this, text(report.message), title, Dialogs::Icon::warning); break;
  }
}

void MainWindow::show_finished(const RunReport& report, const Selections& selections) {
  const QString output = QFile::decodeName(QByteArray::fromStdString(report.output_path));
  QString shown = text(report.finished_text());
  shown += "\r\n\r\nWritten to " + QDir::toNativeSeparators(output);
  if (selections.type == OutputType::both)
    shown += "\r\n" + count_of(report.csv_line_count_p, "point of interest", "points of interest") +
             ", and a path through " + count_of(report.csv_line_count_l, "point", "points");
  const QString hdop = text(settings_.hdop_field);
  if (header_.csv_has_hdop && header_.pos_hdop >= 0 && header_.pos_hdop < header_.header_item_count) {
    shown += "\r\n" + count_of(report.precision_left_out, "record", "records") + " left out by the precision filter (" +
             hdop + " above " + QString::number(settings_.hdop_max) + ")";
  } else {
    shown += "\r\nNo precision filter: the file has no " + hdop + " field";
  }

  enum { open_folder, open_file, ok };
  const int answer = dialogs_.ask(this, shown, title, Dialogs::Icon::information, {"Open folder", "Open", "OK"});
  if (answer == ok) return;
  const QString target = answer == open_folder ? QFileInfo(output).absolutePath() : output;
  if (!dialogs_.open_path(target))
    dialogs_.message(this, "No program could open " + QDir::toNativeSeparators(target) + ".", title,
                     Dialogs::Icon::warning);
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

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Return or Enter that no control took presses Convert, as in a dialog;
  // in the path box it only confirms the path (confirm_typed_path).
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!running_ && QApplication::focusWidget() != Text1) Command1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!running_) {
    event->accept();
    return;
  }
  // Closing ends the program, so a conversion under way must stop first:
  // cancelled, it leaves any earlier output as it was and no partial file.
  event->ignore();
  if (close_when_stopped_) return;
  paused_ = true;
  const int answer = dialogs_.ask(this, "A conversion is still running. Cancel it and close gridpin?", title,
                                  Dialogs::Icon::warning, {"Cancel conversion", "Keep converting"});
  if (answer == 0 && running_) {
    close_when_stopped_ = true;
    cancel_ = true;
    if (progress_loop_) progress_loop_->quit();
  }
  paused_ = false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (running_) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (running_ || urls.size() != 1 || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  // The drop ends first: choosing may show a message box, which must not
  // run inside the drag's own event handling.
  const QString path = urls.front().toLocalFile();
  QTimer::singleShot(0, this, [this, path] { choose_csv(path); });
}

}  // namespace gridpin
