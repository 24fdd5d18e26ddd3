#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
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
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <atomic>
#include <future>

#include "dialogs.h"
#include "gridpin/colour.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/settings.h"

namespace gridpin {

namespace {

constexpr const char* caption = "gridpin v1.0.2";
constexpr const char* title = "gridpin";
constexpr const char* csv_filter = "Comma Seperated Value Files (CSV)|*.csv";
constexpr const char* icon_filter = "Google Earth Paddle Files (PNG)|*.png";
constexpr const char* icon_folder = "C:\\Program Files\\Google\\Google Earth\\res\\paddle\\";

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
// the program fills; typing never adds entries.
QComboBox* column_list(QWidget* parent, QComboBox* box) {
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(16);
  // A CSV file dropped on the window is a choice of file, not text to insert.
  box->lineEdit()->setAcceptDrops(false);
  box->setParent(parent);
  return box;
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

MainWindow::MainWindow(Dialogs& dialogs, WindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      dialogs_(dialogs),
      options_(std::move(options)) {
  build_controls();
  Form_Load();
}

MainWindow::~MainWindow() = default;

void MainWindow::build_controls() {
  setWindowTitle(caption);
  setFixedSize(6615 / twips_per_pixel, 7200 / twips_per_pixel);
  setAcceptDrops(true);

  auto label = [this](const char* name, const char* caption_text, QRect where) {
    auto* l = new QLabel(caption_text, this);
    l->setObjectName(name);
    l->setGeometry(where);
    return l;
  };
  auto list = [this](const char* name, QComboBox* box, QRect where) {
    column_list(this, box);
    box->setObjectName(name);
    box->setGeometry(where);
    return box;
  };

  Text1 = new QLineEdit(this);
  Text1->setObjectName("Text1");
  Text1->setGeometry(twips(120, 120, 5895, 285));
  Text1->setAcceptDrops(false);
  browse_csv = new QPushButton("...", this);
  browse_csv->setObjectName("browse_csv");
  browse_csv->setGeometry(twips(6120, 120, 375, 255));
  Label1 = label("Label1", "Latitude:", twips(120, 600, 855, 255));
  LAT_COL = list("LAT_COL", new QComboBox, twips(1080, 600, 1695, 315));
  Label5 = label("Label5", "Description:", twips(3000, 600, 855, 255));
  FIELDS = new QListWidget(this);
  FIELDS->setObjectName("FIELDS");
  FIELDS->setGeometry(twips(3000, 840, 3495, 2985));
  // Each entry is selected or cleared on its own by a left click.
  FIELDS->setSelectionMode(QAbstractItemView::MultiSelection);
  FIELDS->viewport()->installEventFilter(this);
  Label2 = label("Label2", "Longitude:", twips(120, 1080, 855, 255));
  LON_COL = list("LON_COL", new QComboBox, twips(1080, 1080, 1695, 315));
  Label3 = label("Label3", "Elevation:", twips(120, 1560, 855, 255));
  ELEV_COL = list("ELEV_COL", new QComboBox, twips(1080, 1560, 1695, 315));
  Label4 = label("Label4", "Name:", twips(120, 2040, 855, 255));
  NAME_COL = list("NAME_COL", new QComboBox, twips(1080, 2040, 1695, 315));
  Label6 = label("Label6", "Icon:", twips(120, 2520, 855, 255));
  ICON_COL = list("ICON_COL", new QComboBox, twips(1080, 2520, 1695, 315));
  Label7 = label("Label7", "Line Colour:", twips(120, 3000, 855, 255));
  LINE_COL = static_cast<DropDownBox*>(list("LINE_COL", new DropDownBox, twips(1080, 3000, 1695, 315)));
  // The box shows the colour's text; only the picker changes it.
  LINE_COL->lineEdit()->setReadOnly(true);
  Label8 = label("Label8", "Line Width:", twips(120, 3480, 855, 255));
  LINE_WID = list("LINE_WID", new QComboBox, twips(1080, 3480, 1695, 315));
  type_point = new QRadioButton("Individual Points", this);
  type_point->setObjectName("type_point");
  type_point->setGeometry(twips(120, 3840, 1455, 255));
  type_point->setChecked(true);
  type_line = new QRadioButton("Linestring", this);
  type_line->setObjectName("type_line");
  type_line->setGeometry(twips(120, 4080, 1215, 255));
  Command1 = new QPushButton("Convert", this);
  Command1->setObjectName("Command1");
  Command1->setGeometry(twips(3000, 4080, 3495, 615));
  type_both = new QRadioButton("Both (Linestring/POI's)", this);
  type_both->setObjectName("type_both");
  type_both->setGeometry(twips(120, 4320, 2775, 255));
  opt_tess = new QCheckBox("Follow ground (ie ignore elevation)", this);
  opt_tess->setObjectName("opt_tess");
  opt_tess->setGeometry(twips(120, 4560, 2775, 255));
  opt_tess->setEnabled(false);
  Text2 = new QPlainTextEdit(this);
  Text2->setObjectName("Text2");
  Text2->setGeometry(twips(120, 4920, 6375, 2175));
  Text2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text2->setAcceptDrops(false);
  QPalette help_palette = Text2->palette();
  // The help text sits on the colour of dialog surfaces, not of text fields.
  help_palette.setColor(QPalette::Base, help_palette.color(QPalette::Button));
  Text2->setPalette(help_palette);

  fit_font();

  // Tab order by the controls' tab indexes; labels take no focus.
  QWidget* const tab_order[] = {Command1, Text1,      browse_csv, LAT_COL,  LON_COL, FIELDS,   Text2,    ELEV_COL,
                                type_point, type_line, opt_tess, NAME_COL, ICON_COL, type_both, LINE_COL, LINE_WID};
  for (std::size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  connect(browse_csv, &QPushButton::clicked, this, &MainWindow::browse_csv_Click);
  connect(ICON_COL, &QComboBox::activated, this, &MainWindow::ICON_COL_Click);
  connect(LINE_COL, &DropDownBox::DropDown, this, &MainWindow::LINE_COL_DropDown);
  connect(LINE_WID, &QComboBox::activated, this, &MainWindow::LINE_WID_Click);
  connect(type_point, &QRadioButton::clicked, this, &MainWindow::type_point_Click);
  connect(type_line, &QRadioButton::clicked, this, &MainWindow::type_line_Click);
  connect(type_both, &QRadioButton::clicked, this, &MainWindow::type_both_Click);
  connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
}

void MainWindow::fit_font() {
  // The layout was drawn around a narrow 8 point font. Desktop fonts are
  // wider, so the text is narrowed until every caption fits its fixed box
  // (Qt picks a condensed face, or narrows the glyphs itself).
  QWidget* const captioned[] = {Label1, Label2,     Label3,    Label4,    Label5,  Label6,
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

void MainWindow::Form_Load() {
  if (options_.fso) {
    fso_ = options_.fso;
  } else {
    own_fso_ = std::make_unique<DiskFileSystem>();
    fso_ = own_fso_.get();
  }
  settings_ = read_settings(*fso_, options_.settings_path.empty() ? default_settings_path() : options_.settings_path);
  line_color_ = normalise_colour(settings_.line_color);
  line_width_ = settings_.line_width;

  Text1->setText(text(prompt_text));
  Text1->setCursorPosition(0);
  QString help = text(help_text());
  help.replace("\r\n", "\n");
  Text2->setPlainText(help);

  for (QComboBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, static_cast<QComboBox*>(LINE_COL), LINE_WID})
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
  // Every colour group, so that the box keeps its colour while disabled.
  QPalette palette = LINE_COL->palette();
  palette.setColor(QPalette::All, QPalette::Base, screen_colour_to_qcolor(colour));
  LINE_COL->setPalette(palette);
  LINE_COL->lineEdit()->setPalette(palette);
}

void MainWindow::browse_csv_Click() {
  QString path = dialogs_.open_file(this, csv_filter, QString(), QString());
  if (path.isEmpty()) return;
  choose_csv(path);
}

void MainWindow::choose_csv(const QString& path) {
  Text1->setText(path);
  Text1->setCursorPosition(0);
  HeaderLoad load = load_header(*fso_, path_bytes(path), settings_);
  header_ = std::move(load.info);
  const std::optional<std::string>& problem = load.problem;

  for (QComboBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL}) box->clear();
  FIELDS->clear();
  if (problem) {
    // The header analysis has been cleared too, so nothing of the previous
    // file remains to mix with this one.
    dialogs_.message(this, text(*problem), title, Dialogs::Icon::warning);
    return;
  }

  for (const std::string& field : header_.header) {
    const QString name = text(field);
    for (QComboBox* box : {LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL}) box->addItem(name);
    FIELDS->addItem(name);
    FIELDS->item(FIELDS->count() - 1)->setSelected(true);
  }
  // The picked-icon choice comes after the fields, so that every index
  // before it is still a field number.
  if (!header_.header.empty()) ICON_COL->addItem(text(browse_entry));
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
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A multiple-selection list reports no button releases of its own.
  if (watched == FIELDS->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    FIELDS_MouseUp(button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : button == Qt::MiddleButton ? 4 : 0);
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::FIELDS_MouseUp(int Button) {
  if (Button != 2) return;
  for (int i = 0; i < FIELDS->count(); ++i) FIELDS->item(i)->setSelected(!FIELDS->item(i)->isSelected());
  FIELDS->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void MainWindow::ICON_COL_Click() {
  if (ICON_COL->currentText() != text(browse_entry)) return;
  global_paddle_.clear();
  QString path = dialogs_.open_file(this, icon_filter, icon_folder, QString());
  if (!path.isEmpty()) global_paddle_ = getFileName(path_bytes(path));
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

Selections MainWindow::selections() const {
  Selections s;
  s.Text1 = path_bytes(Text1->text());
  s.LAT_COL = LAT_COL->currentIndex();
  s.LON_COL = LON_COL->currentIndex();
  s.ELEV_COL = ELEV_COL->currentIndex();
  s.NAME_COL = NAME_COL->currentIndex();
  s.ICON_COL = ICON_COL->currentIndex();
  s.ICON_COL_browse = ICON_COL->currentText() == text(browse_entry);
  s.FIELDS.resize(static_cast<std::size_t>(FIELDS->count()));
  for (int i = 0; i < FIELDS->count(); ++i) s.FIELDS[static_cast<std::size_t>(i)] = FIELDS->item(i)->isSelected();
  s.type = type_both->isChecked() ? OutputType::both : type_line->isChecked() ? OutputType::line : OutputType::points;
  s.opt_tess = opt_tess->isChecked();
  s.global_paddle = global_paddle_;
  s.line_color = line_color_;
  s.line_width = line_width_;
  return s;
}

void MainWindow::Command1_Click() {
  if (Text1->text() == text(prompt_text)) {
    dialogs_.message(this, "Please select a CSV file", QString(), Dialogs::Icon::none);
    return;
  }
  show_report(run_with_progress(selections()));
}

RunReport MainWindow::run_with_progress(const Selections& selections) {
  // The run goes on a worker thread so that a long one can show how far it
  // has come and be cancelled. The window stays blocked all the same: first
  // by waiting, then by the modal progress dialog, so no control changes
  // while the run reads the header analysis and the settings; the run
  // writes nothing of the window's.
  std::atomic<int> percent{0};
  std::atomic<bool> cancel{false};
  ProgressHook hook = [&](const Progress& progress) {
    percent = static_cast<int>(progress.fraction() * 100);
    return !cancel.load();
  };
  std::future<RunReport> run =
      std::async(std::launch::async, [&] { return run_conversion(*fso_, header_, settings_, selections, hook); });

  if (run.wait_for(options_.progress_delay) != std::future_status::ready) {
    QProgressDialog dialog(this);
    dialog.setWindowTitle(title);
    dialog.setLabelText("Converting " + QFileInfo(text(selections.Text1)).fileName() + " ...");
    dialog.setCancelButtonText("Cancel");
    dialog.setRange(0, 100);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QEventLoop loop;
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
      cancel = true;
      loop.quit();
    });
    dialog.setValue(percent.load());
    dialog.show();
    poll.start();
    loop.exec();
  }
  // After a cancel the run stops at its next progress report.
  try {
    return run.get();
  } catch (const std::exception& e) {
    RunReport failed;
    failed.outcome = RunReport::Outcome::failed;
    failed.message = std::string("The conversion stopped: ") + e.what();
    return failed;
  }
}

void MainWindow::show_report(const RunReport& report) {
  switch (report.outcome) {
    case RunReport::Outcome::finished: {
      std::string problems = report.problem_text();
      if (report.not_a_number_count != 0) problems += report.not_a_number_text() + "\r\n";
      if (!problems.empty()) dialogs_.message(this, text(problems), title, Dialogs::Icon::information);
      dialogs_.message(this, text(report.finished_text()), title, Dialogs::Icon::information);
      break;
    }
    case RunReport::Outcome::cancelled:
      dialogs_.message(this, text(report.message), title, Dialogs::Icon::information);
      break;
    case RunReport::Outcome::refused:
    case RunReport::Outcome::failed:
      dialogs_.message(this, text(report.message), title, Dialogs::Icon::warning);
      break;
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  // The drop ends first: choosing may show a message box, which must not
  // run inside the drag's own event handling.
  const QString path = urls.front().toLocalFile();
  QTimer::singleShot(0, this, [this, path] { choose_csv(path); });
}

}  // namespace gridpin
