// The window driven whole offscreen: its dialogs are answered by the test,
// its conversions compared byte for byte with the engine's and the command
// line's for the same choices.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/header.h"
#include "dialogs.h"
#include "main_window.h"
#include "gridpin/colour.h"
#include "gridpin/settings.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/disk_file_system.h"

using namespace gridpin;

namespace {

struct Message {
  QString text;
  QString title;
  Dialogs::Icon icon;
};

// Answers the window's dialogs as a user would, and remembers what it was
// asked.
class FakeDialogs final : public Dialogs {
 public:
  struct FileRequest {
    QString filter, folder, name;
  };
  struct ColourRequest {
    bool full_open;
    std::int32_t initial;
    std::array<std::int32_t, 16> custom;
  };

  std::deque<QString> file_answers;  // none left: the user cancels
  std::int32_t colour_answer = -1;
  std::vector<FileRequest> file_requests;
  std::vector<ColourRequest> colour_requests;
  std::vector<Message> messages;

  QString open_file(QWidget*, const QString& filter, const QString& folder, const QString& name) override {
    file_requests.push_back({filter, folder, name});
    if (file_answers.empty()) return {};
    QString answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  }
  std::int32_t choose_colour(QWidget*, bool full_open, std::int32_t initial,
                             const std::array<std::int32_t, 16>& custom) override {
    colour_requests.push_back({full_open, initial, custom});
    return colour_answer;
  }
  void message(QWidget*, const QString& text, const QString& title, Icon icon) override {
    messages.push_back({text, title, icon});
  }
};

// A file source that holds back everything past `gate_at` bytes until it is
// opened, so that a run is sure to be under way when the test acts on it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class GatedSource final : public ByteSource {
 public:
  GatedSource(std::string bytes, std::size_t gate_at, Gate& gate)
      : bytes_(std::move(bytes)), gate_at_(gate_at), gate_(gate) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (pos_ >= gate_at_) gate_.wait();
    n = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::string error() const override { return {}; }
  FileStamp stamp() const override { return {0, 0, bytes_.size(), 0}; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t gate_at_;
  Gate& gate_;
};

// Disk files, except that the reading of files larger than `gate_at` waits
// at that point for the gate.
class GatedFileSystem final : public TextFileSystem {
 public:
  GatedFileSystem(std::size_t gate_at, Gate& gate) : gate_at_(gate_at), gate_(gate) {}
  Opened<TextReader> OpenTextFile(const std::string& path) override {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {nullptr, "Cannot open " + path + " for reading"};
    std::string bytes = file.readAll().toStdString();
    Opened<TextReader> opened;
    opened.file = std::make_unique<TextReader>(std::make_unique<GatedSource>(std::move(bytes), gate_at_, gate_),
                                               std::size_t{64} << 10);
    return opened;
  }
  Opened<TextWriter> CreateTextFile(const std::string& path) override { return disk_.CreateTextFile(path); }
  bool same_file(const std::string& a, const std::string& b) override { return disk_.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return disk_.CreateScratchFile(output); }

 private:
  DiskFileSystem disk_;
  std::size_t gate_at_;
  Gate& gate_;
};

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QStringList entries(const QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

QList<int> selected_rows(const QListWidget* list) {
  QList<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows << i;
  return rows;
}

// What a user does to pick an entry: select it, which tells the window.
void pick(QComboBox* box, const QString& entry) {
  const int index = entry.isEmpty() ? -1 : box->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
  QVERIFY2(entry.isEmpty() || index >= 0, qPrintable("no entry " + entry));
  box->setCurrentIndex(index);
  if (index >= 0) emit box->activated(index);
}

void click_entry(QListWidget* list, int row, Qt::MouseButton button) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), button, Qt::NoModifier, rect.center());
}

// The first field of that name, as the command line resolves names.
position_t column(const HeaderInfo& header, const QString& name) {
  for (std::size_t i = 0; i < header.header.size(); ++i)
    if (QString::fromStdString(header.header[i]) == name) return static_cast<position_t>(i);
  return no_position;
}

// Notices whether a progress dialog was ever shown.
class ProgressWatcher final : public QObject {
 public:
  ProgressWatcher() { qApp->installEventFilter(this); }
  ~ProgressWatcher() override { qApp->removeEventFilter(this); }
  bool seen = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) seen = true;
    return false;
  }
};

constexpr const char* test_settings =
    "HDOP_MAX=5\n"
    "POI_INTERVAL=2\n"
    "ICON_URL=http://maps.example.org/kml\n";

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString settings_;

  // A copy of a fixture in this test's own folder, where the KML goes.
  QString fixture(const QString& name, const QString& as = {}) {
    const QString copy = dir_->filePath(as.isEmpty() ? name : as);
    QFile::remove(copy);
    if (!QFile::copy(QString(GRIDPIN_WINDOW_TEST_DATA) + "/" + name, copy)) qFatal("no fixture %s", qPrintable(name));
    return copy;
  }
  WindowOptions options() const {
    WindowOptions o;
    o.settings_path = settings_.toStdString();
    return o;
  }
  QStringList files_in_dir() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    settings_ = dir_->filePath("setup.ini");
    write_file(settings_, test_settings);
  }

  void startUp_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("width_text");
    QTest::addColumn<int>("line_width");
    QTest::addColumn<QString>("colour_text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("defaults") << QByteArray() << "1" << 1 << "FF0000FF" << QColor(255, 0, 0);
    QTest::newRow("widest width") << QByteArray("LINE_WIDTH=10\n") << "10" << 10 << "FF0000FF" << QColor(255, 0, 0);
    QTest::newRow("width past the list") << QByteArray("LINE_WIDTH=11\n") << "" << 11 << "FF0000FF"
                                         << QColor(255, 0, 0);
    QTest::newRow("negative width") << QByteArray("LINE_WIDTH=-3\n") << "" << -3 << "FF0000FF" << QColor(255, 0, 0);
    QTest::newRow("colour too short") << QByteArray("LINE_COLOR=abc\n") << "1" << 1 << "FF0000FF"
                                      << QColor(255, 0, 0);
    QTest::newRow("blue") << QByteArray("LINE_COLOR=80ff0000\n") << "1" << 1 << "80FF0000" << QColor(0, 0, 255);
  }
  void startUp() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, width_text);
    QFETCH(int, line_width);
    QFETCH(QString, colour_text);
    QFETCH(QColor, colour);
    if (settings.isEmpty()) QFile::remove(settings_);
    else write_file(settings_, settings);

    FakeDialogs dialogs;
    MainWindow w(dialogs, options());

    QCOMPARE(w.windowTitle(), QString("gridpin v1.0.2"));
    QCOMPARE(w.minimumSize(), QSize(441, 480));
    QCOMPARE(w.maximumSize(), QSize(441, 480));
    QCOMPARE(w.Text1->text(), QString::fromUtf8(prompt_text.data(), prompt_text.size()));
    for (QComboBox* box : {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL}) QCOMPARE(box->count(), 0);
    QCOMPARE(w.FIELDS->count(), 0);
    QVERIFY(w.type_point->isChecked());
    QVERIFY(!w.opt_tess->isChecked());
    for (QWidget* off : std::initializer_list<QWidget*>{w.opt_tess, w.LINE_COL, w.LINE_WID, w.Label7, w.Label8})
      QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
    QVERIFY(w.ICON_COL->isEnabled() && w.Label6->isEnabled());
    QCOMPARE(w.focusWidget(), w.Command1);

    QCOMPARE(entries(w.LINE_WID), QString("0 1 2 3 4 5 6 7 8 9 10").split(' '));
    QCOMPARE(w.LINE_WID->currentText(), width_text);
    QCOMPARE(int(w.selections().line_width), line_width);
    QCOMPARE(w.LINE_COL->currentText(), colour_text);
    QCOMPARE(w.LINE_COL->count(), 0);
    QCOMPARE(w.LINE_COL->lineEdit()->palette().color(QPalette::Disabled, QPalette::Base), colour);
    QCOMPARE(QString::fromStdString(w.selections().line_color), colour_text);

    const QStringList help = w.Text2->toPlainText().split('\n');
    QCOMPARE(help.size(), 23);
    QVERIFY(help[1].isEmpty() && help[11].isEmpty() && help[13].isEmpty());
    QCOMPARE(help.back(), QString("9) See the setup.ini file for additional settings."));
  }

  void chooseFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<int>>("preselected");  // LAT, LON, ELEV, NAME, ICON
    QTest::newRow("names and time") << "places.csv" << "browse" << QStringList{"LAT", "LONG", "NAME", "TIME"}
                                    << QList<int>{0, 1, -1, 2, -1};
    QTest::newRow("any letter case, dropped") << "peaks.csv" << "drop"
                                              << QStringList{"Latitude", "Longitude", "Height", "Icon"}
                                              << QList<int>{0, 1, 2, -1, 3};
    QTest::newRow("nothing recognised") << "unknown.csv" << "browse" << QStringList{"A", "B", "C"}
                                        << QList<int>{-1, -1, -1, -1, -1};
    QTest::newRow("same name twice, dropped") << "dupes.csv" << "drop" << QStringList{"LAT", "LON", "NAME", "NAME"}
                                              << QList<int>{0, 1, -1, 3, -1};
    QTest::newRow("logger track") << "track.csv" << "browse"
                                  << QString("INDEX RCR DATE TIME LATITUDE N/S LONGITUDE E/W HEIGHT SPEED HDOP NAME")
                                         .split(' ')
                                  << QList<int>{4, 6, 8, 11, -1};
  }
  void chooseFile() {
    QFETCH(QString, file);
    QFETCH(QString, how);
    QFETCH(QStringList, fields);
    QFETCH(QList<int>, preselected);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // A file chosen before must leave nothing behind.
    w.choose_csv(fixture("track.csv", "before.csv"));
    w.FIELDS->item(0)->setSelected(false);

    const QString path = fixture(file);
    if (how == "browse") {
      dialogs.file_answers.push_back(path);
      QTest::mouseClick(w.browse_csv, Qt::LeftButton);
      QCOMPARE(dialogs.file_requests.size(), std::size_t{1});
      QCOMPARE(dialogs.file_requests[0].filter, QString("Comma Seperated Value Files (CSV)|*.csv"));
      QVERIFY(dialogs.file_requests[0].folder.isEmpty() && dialogs.file_requests[0].name.isEmpty());
    } else {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(path)});
      QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &drop);
      QTRY_COMPARE(w.Text1->text(), path);
      // Pre-selecting an icon field named anything but "<Browse>" asks nothing.
      QVERIFY(dialogs.file_requests.empty());
    }

    QCOMPARE(w.Text1->text(), path);
    QComboBox* const lists[] = {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL};
    for (int i = 0; i < 5; ++i) {
      QStringList expected = fields;
      if (lists[i] == w.ICON_COL) expected << "<Browse>";
      QCOMPARE(entries(lists[i]), expected);
      QCOMPARE(lists[i]->currentIndex(), preselected[i]);
      QCOMPARE(lists[i]->currentText(), preselected[i] < 0 ? QString() : fields[preselected[i]]);
    }
    QCOMPARE(w.FIELDS->count(), fields.size());
    for (int i = 0; i < fields.size(); ++i) QCOMPARE(w.FIELDS->item(i)->text(), fields[i]);
    QCOMPARE(selected_rows(w.FIELDS).size(), fields.size());
    QVERIFY(!w.FIELDS->currentIndex().isValid());
    QVERIFY(dialogs.messages.empty());
  }

  void cancelledBrowseChangesNothing() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    const QString path = fixture("places.csv");
    w.choose_csv(path);
    pick(w.LAT_COL, "TIME");
    w.FIELDS->item(1)->setSelected(false);
    const Selections before = w.selections();

    QTest::mouseClick(w.browse_csv, Qt::LeftButton);  // no answer: cancelled

    QCOMPARE(w.Text1->text(), path);
    const Selections after = w.selections();
    QCOMPARE(after.LAT_COL, before.LAT_COL);
    QCOMPARE(after.LON_COL, before.LON_COL);
    QCOMPARE(after.NAME_COL, before.NAME_COL);
    QVERIFY(after.FIELDS == before.FIELDS);
    QCOMPARE(entries(w.ICON_COL), (QStringList{"LAT", "LONG", "NAME", "TIME", "<Browse>"}));
  }

  void coordinatesNotRecognisedOrNotNumbers() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // Unrecognised names: the window says which fields look like coordinates.
    const QString odd = dir_->filePath("odd.csv");
    write_file(odd, "Breite,Laenge\r\n52.1N,4.3E\r\n");
    DiskFileSystem disk;
    const std::string hint = load_header(disk, odd.toStdString(), Settings()).hint;
    QVERIFY(!hint.empty());
    w.choose_csv(odd);
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(dialogs.messages[0].text, QString::fromStdString(hint));
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::information);
    QCOMPARE(w.LAT_COL->currentIndex(), -1);

    // A coordinate that is no number is counted once, before "Finished!".
    dialogs.messages.clear();
    const QString bad = dir_->filePath("bad.csv");
    write_file(bad, "lat,lon\r\n1,2\r\nx,2\r\n");
    w.choose_csv(bad);
    QVERIFY(dialogs.messages.empty());
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), std::size_t{2});
    QCOMPARE(dialogs.messages[0].text,
             QString("1 records have a latitude or longitude that is not a number, first on line #3\r\n"));
    QCOMPARE(dialogs.messages[1].text, QString("Finished!\r\n\r\nProcessed 2 records"));
  }

  void unreadableFile_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "";
    QTest::newRow("no header line") << "empty.csv";
  }
  void unreadableFile() {
    QFETCH(QString, file);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.choose_csv(fixture("places.csv"));
    const QString path = file.isEmpty() ? dir_->filePath("gone.csv") : fixture(file);
    DiskFileSystem disk;
    const std::optional<std::string> problem = load_header(disk, path.toStdString(), Settings()).problem;
    QVERIFY(problem);

    dialogs.file_answers.push_back(path);
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);

    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(dialogs.messages[0].text, QString::fromStdString(*problem));
    QCOMPARE(dialogs.messages[0].title, QString("gridpin"));
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::warning);
    for (QComboBox* box : {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL}) QCOMPARE(box->count(), 0);
    QCOMPARE(w.FIELDS->count(), 0);
    QCOMPARE(w.header().header_item_count, count_t{0});
  }

  void rightClickInvertsFields() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(fixture("places.csv"));
    // Left clicks toggle one entry each, as the list itself does.
    click_entry(w.FIELDS, 1, Qt::LeftButton);
    click_entry(w.FIELDS, 3, Qt::LeftButton);
    QCOMPARE(selected_rows(w.FIELDS), (QList<int>{0, 2}));

    click_entry(w.FIELDS, 0, Qt::RightButton);
    QCOMPARE(selected_rows(w.FIELDS), (QList<int>{1, 3}));
    QVERIFY(!w.FIELDS->currentIndex().isValid());
    click_entry(w.FIELDS, 2, Qt::RightButton);
    QCOMPARE(selected_rows(w.FIELDS), (QList<int>{0, 2}));
  }

  void outputTypeControls_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("tess");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<bool>("line");
    QTest::newRow("points") << "type_point" << false << true << false;
    QTest::newRow("path") << "type_line" << true << false << true;
    QTest::newRow("both") << "type_both" << true << true << true;
  }
  void outputTypeControls() {
    QFETCH(QString, button);
    QFETCH(bool, tess);
    QFETCH(bool, icon);
    QFETCH(bool, line);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(fixture("places.csv"));
    QTest::mouseClick(w.type_line, Qt::LeftButton);
    QTest::mouseClick(w.opt_tess, Qt::LeftButton);
    QVERIFY(w.opt_tess->isChecked());

    auto* option = w.findChild<QRadioButton*>(button);
    QTest::mouseClick(option, Qt::LeftButton);

    QVERIFY(option->isChecked());
    QCOMPARE(int(w.type_point->isChecked()) + int(w.type_line->isChecked()) + int(w.type_both->isChecked()), 1);
    QCOMPARE(w.opt_tess->isEnabled(), tess);
    QCOMPARE(w.ICON_COL->isEnabled(), icon);
    QCOMPARE(w.Label6->isEnabled(), icon);
    for (QWidget* c : std::initializer_list<QWidget*>{w.LINE_COL, w.LINE_WID, w.Label7, w.Label8})
      QCOMPARE(c->isEnabled(), line);
    for (QWidget* c : std::initializer_list<QWidget*>{w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.FIELDS, w.Text1,
                                                      w.browse_csv, w.Command1})
      QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    // Disabling keeps the tick.
    QVERIFY(w.opt_tess->isChecked());
  }

  void lineColour_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("colour_text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("pure green") << 0x00FF00 << "FF00FF00" << QColor(0, 255, 0);
    QTest::newRow("orange") << 0x0080FF << "FF0080FF" << QColor(255, 128, 0);
    QTest::newRow("cancelled") << -1 << "FFFF0000" << QColor(0, 0, 255);
  }
  void lineColour() {
    QFETCH(int, answer);
    QFETCH(QString, colour_text);
    QFETCH(QColor, colour);
    write_file(settings_, "LINE_COLOR=ffff0000\n");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.type_line, Qt::LeftButton);
    dialogs.colour_answer = answer;

    // The box's arrow opens the picker, not a list.
    QTest::mouseClick(w.LINE_COL, Qt::LeftButton, Qt::NoModifier, QPoint(w.LINE_COL->width() - 6, 10));

    QCOMPARE(dialogs.colour_requests.size(), std::size_t{1});
    QVERIFY(dialogs.colour_requests[0].full_open);
    QCOMPARE(dialogs.colour_requests[0].initial, 255);  // pure red, whatever the colour is
    QVERIFY(dialogs.colour_requests[0].custom == (std::array<std::int32_t, 16>{}));
    QCOMPARE(w.LINE_COL->currentText(), colour_text);
    QCOMPARE(QString::fromStdString(w.selections().line_color), colour_text);
    QCOMPARE(w.LINE_COL->lineEdit()->palette().color(QPalette::Active, QPalette::Base), colour);
  }

  void convertMatchesEngineAndCommandLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("tess");
    QTest::addColumn<int>("width");        // -1: as the settings say
    QTest::addColumn<int>("colour");       // screen colour picked, -1: none
    QTest::addColumn<QStringList>("columns");  // LAT, LON, ELEV, NAME, ICON; null: pre-selection, "": none
    QTest::addColumn<QStringList>("fields_off");  // entries clicked off; "invert": then right-clicked
    QTest::addColumn<QString>("icon_file");       // answer to the icon dialog
    const QString pre;  // a null text: keep the pre-selection
    const QStringList preselections{pre, pre, pre, pre, pre};
    QTest::newRow("points as chosen") << "places.csv" << "points" << false << -1 << -1 << preselections
                                      << QStringList() << QString();
    QTest::newRow("logger points with a faulty line")
        << "track.csv" << "points" << false << -1 << -1 << preselections << QStringList{"SPEED"} << QString();
    QTest::newRow("path on the ground, wide, green")
        << "track.csv" << "line" << true << 4 << 0x00FF00 << preselections << QStringList() << QString();
    QTest::newRow("both, no elevation, description inverted")
        << "track.csv" << "both" << false << 0 << -1 << QStringList{pre, pre, "", pre, pre}
        << QStringList{"INDEX", "RCR", "invert"} << QString();
    QTest::newRow("icons from a field, feet") << "peaks.csv" << "points" << false << -1 << -1 << preselections
                                              << QStringList() << QString();
    QTest::newRow("icon picked through <Browse>")
        << "places.csv" << "both" << false << 10 << 0x123456 << QStringList{pre, pre, pre, pre, "<Browse>"}
        << QStringList() << "/opt/google/paddle/ylw-stars.png";
    QTest::newRow("header field named <Browse>")
        << "browse_field.csv" << "points" << false << -1 << -1 << QStringList{pre, pre, pre, pre, "<Browse>"}
        << QStringList() << "/opt/google/paddle/red-circle.png";
    QTest::newRow("columns chosen by hand, same name twice")
        << "dupes.csv" << "points" << false << -1 << -1 << QStringList{"LON", "LAT", "", "NAME", ""}
        << QStringList() << QString();
  }
  void convertMatchesEngineAndCommandLine() {
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(bool, tess);
    QFETCH(int, width);
    QFETCH(int, colour);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, fields_off);
    QFETCH(QString, icon_file);
    const QString path = fixture(file);
    const QString output = QString::fromStdString(output_path_for(path.toStdString()));
    write_file(output, "an earlier output");

    // The window, driven as a user would.
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.file_answers.push_back(path);
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    QTest::mouseClick(w.findChild<QRadioButton*>("type_" + QString(type == "points" ? "point" : type)),
                      Qt::LeftButton);
    if (tess) QTest::mouseClick(w.opt_tess, Qt::LeftButton);
    if (width >= 0) pick(w.LINE_WID, QString::number(width));
    if (colour >= 0) {
      dialogs.colour_answer = colour;
      QTest::mouseClick(w.LINE_COL, Qt::LeftButton, Qt::NoModifier, QPoint(w.LINE_COL->width() - 6, 10));
    }
    QComboBox* const lists[] = {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL};
    if (!icon_file.isEmpty()) dialogs.file_answers.push_back(icon_file);
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull()) pick(lists[i], columns[i]);
    if (!icon_file.isEmpty()) {
      QCOMPARE(dialogs.file_requests.back().filter, QString("Google Earth Paddle Files (PNG)|*.png"));
      QCOMPARE(dialogs.file_requests.back().folder, QString("C:\\Program Files\\Google\\Google Earth\\res\\paddle\\"));
    }
    const bool invert = fields_off.contains("invert");
    for (const QString& name : fields_off)
      if (name != "invert") click_entry(w.FIELDS, w.FIELDS->row(w.FIELDS->findItems(name, Qt::MatchExactly)[0]),
                                        Qt::LeftButton);
    if (invert) click_entry(w.FIELDS, 0, Qt::RightButton);
    ProgressWatcher watcher;
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QVERIFY2(!watcher.seen, "a quick run shows no progress dialog");

    // The engine, given the same choices directly.
    DiskFileSystem disk;
    const Settings settings = read_settings(disk, settings_.toStdString());
    const HeaderLoad load = load_header(disk, path.toStdString(), settings);
    QVERIFY(!load.problem);
    const HeaderInfo& header = load.info;
    Selections sel = default_selections(header, settings, path.toStdString());
    sel.line_color = normalise_colour(sel.line_color);
    if (width >= 0) sel.line_width = static_cast<std::int16_t>(width);
    if (colour >= 0) sel.line_color = GetGoogleColour(colour);
    position_t* const wanted[] = {&sel.LAT_COL, &sel.LON_COL, &sel.ELEV_COL, &sel.NAME_COL, &sel.ICON_COL};
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull()) *wanted[i] = column(header, columns[i]);
    if (!icon_file.isEmpty()) {
      sel.global_paddle = getFileName(icon_file.toStdString());
      if (sel.ICON_COL == no_position) sel.ICON_COL = header.header_item_count;
      sel.ICON_COL_browse = true;
    }
    QStringList described;
    for (std::size_t j = 0; j < header.header.size(); ++j) {
      const bool off = fields_off.contains(QString::fromStdString(header.header[j]));
      sel.FIELDS[j] = off == invert;
      if (sel.FIELDS[j]) described << QString::fromStdString(header.header[j]);
    }
    sel.type = type == "line" ? OutputType::line : type == "both" ? OutputType::both : OutputType::points;
    sel.opt_tess = tess;
    sel.output_path = dir_->filePath("engine.kml").toStdString();
    const RunReport report = run_conversion(disk, header, settings, sel);
    QVERIFY(report.finished());

    const QByteArray kml = read_file(output);
    QCOMPARE(kml, read_file(dir_->filePath("engine.kml")));
    std::vector<Message> expected;
    if (!report.problems.empty())
      expected.push_back({QString::fromStdString(report.problem_text()), "gridpin", Dialogs::Icon::information});
    expected.push_back({QString::fromStdString(report.finished_text()), "gridpin", Dialogs::Icon::information});
    QCOMPARE(dialogs.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      QCOMPARE(dialogs.messages[i].text, expected[i].text);
      QCOMPARE(dialogs.messages[i].title, expected[i].title);
      QCOMPARE(dialogs.messages[i].icon, expected[i].icon);
    }

#ifdef GRIDPIN_CONVERT
    // The command line, given the same choices by name.
    QStringList args{path, "--type", type, "--settings", settings_, "-o", dir_->filePath("cli.kml")};
    const char* const options[] = {"--lat", "--lon", "--elev", "--name", "--icon"};
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull() && columns[i] != "<Browse>") args << options[i] << columns[i];
    if (!icon_file.isEmpty()) args << "--icon-file" << icon_file;
    // Names pick the first field of that name, so "all" is the only way to
    // describe both of two same-named fields.
    args << "--fields"
         << (described.isEmpty()                                               ? QString("none")
             : described.size() == static_cast<qsizetype>(header.header.size()) ? QString("all")
                                                                                 : described.join(','));
    if (tess) args << "--follow-ground";
    if (width >= 0) args << "--line-width" << QString::number(width);
    if (colour >= 0) args << "--line-color" << QString::fromStdString(GetGoogleColour(colour));
    QProcess cli;
    cli.start(GRIDPIN_CONVERT, args);
    QVERIFY(cli.waitForFinished(30000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QCOMPARE(read_file(dir_->filePath("cli.kml")), kml);
#endif
  }

  void refusalsAndFailures_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("no file chosen") << "no file";
    QTest::newRow("no latitude") << "no latitude";
    QTest::newRow("output would be the input") << "same file";
    QTest::newRow("input gone") << "input gone";
    QTest::newRow("disk full") << "disk full";
  }
  void refusalsAndFailures() {
    QFETCH(QString, what);
    MemoryFileSystem memory;
    FakeDialogs dialogs;
    WindowOptions o = options();
    QString input = fixture("track.csv");
    if (what == "disk full") {
      input = "/mem/track.csv";
      memory.files[input.toStdString()] = read_file(fixture("track.csv")).toStdString();
      memory.fail_after_bytes = 300;
      o.fso = &memory;
    } else if (what == "same file") {
      input = fixture("track.csv", "track.txt");
    }
    const QString output = QString::fromStdString(output_path_for(input.toStdString()));
    if (what == "disk full") memory.files[output.toStdString()] = "an earlier output";
    else if (what != "same file") write_file(output, "an earlier output");
    const QStringList files_before = files_in_dir();

    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (what != "no file") w.choose_csv(input);
    if (what == "no latitude") pick(w.LAT_COL, "");
    if (what == "input gone") w.Text1->setText(dir_->filePath("gone.csv"));
    const Selections sel = w.selections();
    QTest::mouseClick(w.Command1, Qt::LeftButton);

    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    const Message& m = dialogs.messages[0];
    if (what == "no file") {
      QCOMPARE(m.text, QString("Please select a CSV file"));
      QVERIFY(m.title.isEmpty());
      QCOMPARE(m.icon, Dialogs::Icon::none);
    } else {
      // The engine's own words for the same choices, through the window's
      // kind of files.
      DiskFileSystem disk;
      TextFileSystem& files = what == "disk full" ? static_cast<TextFileSystem&>(memory) : disk;
      const RunReport report = run_conversion(files, w.header(), w.settings(), sel);
      QVERIFY(!report.finished());
      QCOMPARE(m.text, QString::fromStdString(report.message));
      QCOMPARE(m.title, QString("gridpin"));
      QCOMPARE(m.icon, Dialogs::Icon::warning);
    }
    if (what == "disk full") {
      QCOMPARE(memory.files.size(), std::size_t{2});
      QCOMPARE(QByteArray::fromStdString(memory.files[output.toStdString()]), QByteArray("an earlier output"));
    } else {
      QCOMPARE(files_in_dir(), files_before);
      if (what != "same file") QCOMPARE(read_file(output), QByteArray("an earlier output"));
      else QCOMPARE(read_file(input), read_file(QString(GRIDPIN_WINDOW_TEST_DATA) + "/track.csv"));
    }
  }

  void cancelKeepsOldOutput() {
    // A log large enough for several progress reports; reading stops past
    // the first until the test has pressed Cancel.
    QByteArray log = read_file(QString(GRIDPIN_WINDOW_TEST_DATA) + "/track.csv");
    const QByteArray record = log.mid(log.indexOf('\n') + 1, log.indexOf('\n', log.indexOf('\n') + 1) - log.indexOf('\n'));
    while (log.size() < (3 << 20)) log += record;
    const QString input = dir_->filePath("big.csv");
    const QString output = dir_->filePath("big.kml");
    write_file(input, log);
    write_file(output, "an earlier output");
    const QStringList files_before = files_in_dir();

    Gate gate;
    GatedFileSystem gated(std::size_t{3} << 19, gate);
    FakeDialogs dialogs;
    WindowOptions o = options();
    o.fso = &gated;
    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(input);
    QTest::mouseClick(w.type_both, Qt::LeftButton);

    bool modal = false;
    int percent = -1;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(top);
        if (!progress || !progress->isVisible() || progress->value() <= 0) continue;
        modal = progress->windowModality() == Qt::ApplicationModal;
        percent = progress->value();
        progress->findChild<QPushButton*>()->click();
        gate.open();
        user.stop();
        return;
      }
    });
    user.start();
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    gate.open();

    QVERIFY(modal);
    QVERIFY2(percent > 0 && percent < 100, qPrintable(QString::number(percent)));
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(dialogs.messages[0].text, QString("Conversion cancelled"));
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::information);
    QCOMPARE(read_file(output), QByteArray("an earlier output"));
    QCOMPARE(files_in_dir(), files_before);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
