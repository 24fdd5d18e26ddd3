// The window driven whole offscreen: its dialogs are answered by the test,
// its conversions compared byte for byte with the engine's and the command
// line's for the same choices.

#include <QAccessible>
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

#include "fake_dialogs.h"
#include "gridpin/colour.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/kmz.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/window_texts.h"
#include "main_window.h"
#include "test_files.h"

using namespace gridpin;

namespace {

using test::FakeDialogs;
using test::Gate;
using test::GatedFileSystem;
using test::Message;
using test::RefusingFileSystem;

// fromStdString takes the bytes as UTF-8 and toStdString below writes UTF-8, so paths and field
// names with letters outside ASCII cross between Qt's strings and the engine's std::string without
// change.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string utf8(const QString& s) { return s.toStdString(); }
QStringList q(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& s : list) out << q(s);
  return out;
}

// A file that cannot be opened gives the marker "<missing>" instead of an empty array, so a
// comparison with real contents fails with a readable reason and an absent output is not mistaken
// for an empty one.
QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A log large enough for several progress reports: a fixture's header and
// its first record, repeated to 3 MiB.
QByteArray big_log(const QString& fixture) {
  // The log starts as the whole fixture, so its own records stay in front and copies of the first
  // record follow. The fixture needs at least one complete record after its header: with an empty
  // record the loop below would add nothing and not end.
  QByteArray log = read_file(QString(GRIDPIN_WINDOW_TEST_DATA) + "/" + fixture);
  const qsizetype first = log.indexOf('\n') + 1;
  // The length runs from the start of the record to its newline, newline included. For
  // "a,b\n1,2\n3,4\n", first is 4 and the next newline is at 7, so 7 + 1 - 4 = 4 bytes are taken:
  // "1,2\n". Without the newline the copies would run together into one line.
  const QByteArray record = log.mid(first, log.indexOf('\n', first) + 1 - first);
  while (log.size() < (3 << 20)) log += record;
  // The loop stops at the first size of 3 << 20 = 3145728 bytes or more, so the log ends on a
  // complete record and passes that size by less than one record.
  return log;
}

// Truncate replaces whatever the file held, which lets a test overwrite the settings that init
// wrote. A failed QVERIFY in here marks the test as failed but returns from this helper alone, so
// the calling test goes on.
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

// Walking the list by row gives ascending numbers whatever order the entries were selected in, so
// the tests can compare the result with a literal list.
QList<int> selected_rows(const QListWidget* list) {
  QList<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) rows << i;
  return rows;
}

// What a user does to pick an entry: select it, which tells the window.
void pick(QComboBox* box, const QString& entry) {
  // An empty entry stands for no choice and becomes index -1. Otherwise the first entry with
  // exactly this text is taken, which agrees with column() when two fields share a name, and finds
  // a header field called "<Browse>" ahead of the entry of that name at the end of the icon list.
  const int index = entry.isEmpty() ? -1 : box->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
  QVERIFY2(entry.isEmpty() || index >= 0, qPrintable("no entry " + entry));
  box->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which QComboBox keeps for choices made by the user,
  // so it is sent by hand. Without it a handler on that signal, such as one that opens the icon
  // dialog, would not run.
  if (index >= 0) emit box->activated(index);
}

// visualItemRect is in the viewport's coordinates and the viewport is the widget that receives the
// mouse, so the click goes there and not to the list itself. The row has to be in view, because
// the rectangle is where the item is drawn at this moment.
void click_entry(QListWidget* list, int row, Qt::MouseButton button) {
  const QRect rect = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), button, Qt::NoModifier, rect.center());
}

// The first field of that name, as the command line resolves names.
position_t column(const HeaderInfo& header, const QString& name) {
  // A name that matches no field gives no_position. The tables of this test rely on that: they
  // write "" for a box left without a choice, and the engine is then given no column for it.
  for (std::size_t i = 0; i < header.header.size(); ++i)
    if (QString::fromStdString(header.header[i]) == name) return static_cast<position_t>(i);
  return no_position;
}

// Notices whether a progress dialog was ever shown.
class ProgressWatcher final : public QObject {
 public:
  // Installed on the application, the filter sees events sent to widgets this test did not create,
  // so the dialog need not be known beforehand. The destructor takes it off again, which limits
  // the watch to the scope of the object.
  ProgressWatcher() { qApp->installEventFilter(this); }
  ~ProgressWatcher() override { qApp->removeEventFilter(this); }
  // Set once and not cleared, so a dialog that was shown and closed again before the check still
  // counts. A new watcher is needed for each run that is to be judged by itself.
  bool seen = false;

 protected:
  // The Show event is what counts, not the existence of a dialog: a QProgressDialog may be created
  // early and stay hidden when the work ends quickly. Returning false passes the event on, so
  // watching changes nothing.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) seen = true;
    return false;
  }
};

// Types over a box as a user does: a click into its text, Ctrl+A, then the
// keys (none: Delete, which empties it), all to the focused control.
void type_over(QComboBox* box, const QString& keys) {
  // The keys go to whichever widget has the focus after the click, so a box that failed to take
  // the focus would not get them. The window has to be shown first, because focusWidget is null
  // when no widget of the application has the focus.
  QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
  QWidget* focused = QApplication::focusWidget();
  QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
  // keyClicks with an empty text would send nothing and leave the old text selected, so emptying
  // the box takes a Delete on the selection made by Ctrl+A.
  if (keys.isEmpty())
    QTest::keyClick(focused, Qt::Key_Delete);
  else
    QTest::keyClicks(focused, keys);
}

// Opens a box's drop-down with a click on its arrow and clicks the entry.
void pick_from_drop_down(QComboBox* box, const QString& entry) {
  // Six pixels in from the right edge, at half height, lies on the arrow. A click on the text of
  // an editable box would place the cursor and open no list.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 6, box->height() / 2));
  QAbstractItemView* view = box->view();
  QTRY_VERIFY(view->isVisible());
  // A release right after the drop-down opens is taken for the end of the
  // click that opened it; a person's next click comes later.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  // findText gives -1 for an entry that is not there, which makes an invalid index, and the check
  // below stops the helper before it clicks at a meaningless place.
  const QModelIndex index = box->model()->index(box->findText(entry, Qt::MatchExactly), 0);
  QVERIFY(index.isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
  QTRY_VERIFY(!view->isVisible());
}

// The KML the engine writes for `path` with the selections a freshly chosen
// file gets, changed by `adjust`.
template <class Adjust>
QByteArray engine_kml(const QString& path, const QString& settings_path, const QString& out, Adjust&& adjust) {
  // The steps follow the order the data needs: the settings decide how the header is read, and
  // header and settings together give the default selections. The callers pass an output path
  // other than the window's, since the two files are compared afterwards and must not be the same
  // one.
  DiskFileSystem disk;
  const Settings settings = read_settings(disk, settings_path.toStdString());
  const HeaderLoad load = load_header(disk, path.toStdString(), settings);
  Selections sel = default_selections(load.info, settings, path.toStdString());
  // The window holds its colour in normalised form, as startUp shows with 80ff0000 becoming
  // 80FF0000. The engine is given the same form here, so that a difference in spelling cannot show
  // up as a difference in the KML.
  sel.line_color = normalise_colour(sel.line_color);
  sel.output_path = out.toStdString();
  // Called last before the run, so it can replace any default, and given the header so that it can
  // turn field names into positions.
  adjust(load.info, sel);
  const RunReport report = run_conversion(disk, load.info, settings, sel);
  // A refused run returns the engine's message in place of the KML. The caller's comparison then
  // fails and prints the reason, where a missing file would say nothing about the cause.
  if (!report.finished()) return QByteArray("engine: ") + report.message.c_str();
  return read_file(out);
}

// The tests count on these values: finishedBox expects "HDOP above 5" and a number of points of
// interest that goes with this interval. No line colour or width is set, so the expected 1 and
// FF0000FF elsewhere are the defaults.
constexpr const char* test_settings =
    "HDOP_MAX=5\n"
    "POI_INTERVAL=2\n"
    "ICON_URL=http://maps.example.org/kml\n";

}  // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name
// ending in _data has added, and calls init before every such run. The tests share only the folder
// and the settings path, both renewed by init, so they can run alone or in any order.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so that init can replace it. Assigning a new folder destroys the former
  // QTemporaryDir, which deletes the files of the test before.
  std::unique_ptr<QTemporaryDir> dir_;
  QString settings_;

  // A copy of a fixture in this test's own folder, where the KML goes.
  QString fixture(const QString& name, const QString& as = {}) {
    // QFile::copy refuses to overwrite, so an earlier copy is removed first. The second name may
    // contain a subfolder, as in "locked/track.csv", and the test must have created that folder. A
    // failure ends the program through qFatal, because QVERIFY returns without a value and cannot
    // be used in a function that returns a string.
    const QString copy = dir_->filePath(as.isEmpty() ? name : as);
    QFile::remove(copy);
    if (!QFile::copy(QString(GRIDPIN_WINDOW_TEST_DATA) + "/" + name, copy)) qFatal("no fixture %s", qPrintable(name));
    return copy;
  }
  WindowOptions options() const {
    // Only the settings path is filled in. Tests that need a slow, full or refusing disk set fso
    // on the returned copy before they construct the window.
    WindowOptions o;
    o.settings_path = settings_.toStdString();
    return o;
  }
  // Hidden files are listed too, so a temporary file left behind by a cancelled or refused run
  // shows up when the lists from before and after are compared. Sorting by name makes the two
  // lists comparable; subfolders are not included.
  QStringList files_in_dir() const { return QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    settings_ = dir_->filePath("setup.ini");
    write_file(settings_, test_settings);
  }

  void startUp_data() {
    // Each row gives the contents of the settings file and what the window then shows. line_width
    // is what selections() reports, which can differ from width_text: 11 and -3 are not in the
    // list, so the box stays empty while the value from the settings is kept.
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
    QTest::newRow("colour too short") << QByteArray("LINE_COLOR=abc\n") << "1" << 1 << "FF0000FF" << QColor(255, 0, 0);
    // The text is opacity, blue, green, red, two hex digits each: 80ff0000 is opacity 80, blue ff,
    // green 00, red 00, hence QColor(0, 0, 255). The default FF0000FF ends in red FF and gives
    // QColor(255, 0, 0). The opacity does not appear in the box's colour.
    QTest::newRow("blue") << QByteArray("LINE_COLOR=80ff0000\n") << "1" << 1 << "80FF0000" << QColor(0, 0, 255);
  }
  void startUp() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, width_text);
    QFETCH(int, line_width);
    QFETCH(QString, colour_text);
    QFETCH(QColor, colour);
    // The row without settings deletes the file that init wrote, so the window starts with no
    // settings file at all and has to use its defaults. An existing file is replaced before the
    // window is built.
    if (settings.isEmpty())
      QFile::remove(settings_);
    else
      write_file(settings_, settings);

    FakeDialogs dialogs;
    MainWindow w(dialogs, options());

    QCOMPARE(w.windowTitle(), QString("gridpin v1.0.2"));
    // It opens at the layout's size, and grows but does not shrink.
    QCOMPARE(w.size(), QSize(441, 480));
    QCOMPARE(w.minimumSize(), QSize(441, 480));
    QVERIFY(w.maximumSize().width() > 441 && w.maximumSize().height() > 480);
    // The prompt is a placeholder: the box is empty.
    QVERIFY(w.Text1->text().isEmpty());
    QCOMPARE(w.Text1->placeholderText(), QString::fromUtf8(prompt_text.data(), prompt_text.size()));
    for (QComboBox* box : {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL}) QCOMPARE(box->count(), 0);
    QCOMPARE(w.FIELDS->count(), 0);
    QVERIFY(w.type_point->isChecked());
    QVERIFY(!w.opt_tess->isChecked());
    // Points are the output type at the start, so everything that concerns only a path is
    // disabled, the labels included.
    for (QWidget* off : std::initializer_list<QWidget*>{w.opt_tess, w.LINE_COL, w.LINE_WID, w.Label7, w.Label8})
      QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
    QVERIFY(w.ICON_COL->isEnabled() && w.Label6->isEnabled());
    // The window's own focusWidget is asked, not the application's: it names the child that will
    // have the focus once the window is active, and so works here, where the window is not shown.
    QCOMPARE(w.focusWidget(), w.Command1);

    QCOMPARE(entries(w.LINE_WID), QString("0 1 2 3 4 5 6 7 8 9 10").split(' '));
    QCOMPARE(w.LINE_WID->currentText(), width_text);
    QCOMPARE(int(w.selections().line_width), line_width);
    QCOMPARE(w.LINE_COL->currentText(), colour_text);
    // The colour box has no list entries; its colour exists as text in the line edit and as that
    // edit's background. A click therefore has nothing to drop down, which lineColour builds on.
    QCOMPARE(w.LINE_COL->count(), 0);
    // The Disabled group of the palette is read because the box is disabled while the type is
    // points. lineColour checks the Active group after switching to a path, so both have to carry
    // the colour.
    QCOMPARE(w.LINE_COL->lineEdit()->palette().color(QPalette::Disabled, QPalette::Base), colour);
    QCOMPARE(QString::fromStdString(w.selections().line_color), colour_text);

    // The blank lines at 1, 11 and 13, counted from 0, separate the parts of the help text. A
    // change in the number of lines or in these gaps has to be made here as well.
    const QStringList help = w.Text2->toPlainText().split('\n');
    QCOMPARE(help.size(), 23);
    QVERIFY(help[1].isEmpty() && help[11].isEmpty() && help[13].isEmpty());
    QCOMPARE(help.back(), QString("9) See the setup.ini file for additional settings."));
  }

  void chooseFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("fields");
    // The row numbers follow the order of the boxes, with -1 for a box left without a choice. In
    // the first row LAT is field 0, LONG 1 and NAME 2, while nothing fits elevation or icon.
    QTest::addColumn<QList<int>>("preselected");  // LAT, LON, ELEV, NAME, ICON
    QTest::newRow("names and time") << "places.csv"
                                    << "browse" << QStringList{"LAT", "LONG", "NAME", "TIME"}
                                    << QList<int>{0, 1, -1, 2, -1};
    QTest::newRow("any letter case, dropped")
        << "peaks.csv"
        << "drop" << QStringList{"Latitude", "Longitude", "Height", "Icon"} << QList<int>{0, 1, 2, -1, 3};
    QTest::newRow("nothing recognised") << "unknown.csv"
                                        << "browse" << QStringList{"A", "B", "C"} << QList<int>{-1, -1, -1, -1, -1};
    // With two fields called NAME the pre-selection takes the last one, row 3. This differs from
    // looking the name up, where pick and column() find the first one, row 2.
    QTest::newRow("same name twice, dropped")
        << "dupes.csv"
        << "drop" << QStringList{"LAT", "LON", "NAME", "NAME"} << QList<int>{0, 1, -1, 3, -1};
    QTest::newRow("logger track")
        << "track.csv"
        << "browse" << QString("INDEX RCR DATE TIME LATITUDE N/S LONGITUDE E/W HEIGHT SPEED HDOP NAME").split(' ')
        << QList<int>{4, 6, 8, 11, -1};
    // As the command line pre-selects them: names of other programs, a
    // field holding the whole position (in both lists).
    QTest::newRow("an Overpass export") << "overpass.csv"
                                        << "browse" << QStringList{"@id", "@lat", "@lon", "name"}
                                        << QList<int>{1, 2, -1, 3, -1};
    QTest::newRow("one position field") << "position.csv"
                                        << "drop" << QStringList{"name", "position"} << QList<int>{1, 1, -1, 0, -1};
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
    // One entry of the earlier file is switched off as well, so the later check that every field
    // is selected also shows that the old selection is not carried over to the new list.
    w.FIELDS->item(0)->setSelected(false);

    const QString path = fixture(file);
    if (how == "browse") {
      // The fake dialog takes its answers from this list, so an answer has to be queued before the
      // click that opens the dialog. The request is recorded, which lets the test check the filter
      // and that no folder or name was suggested.
      dialogs.file_answers.push_back(utf8(path));
      QTest::mouseClick(w.browse_csv, Qt::LeftButton);
      QCOMPARE(dialogs.file_requests.size(), std::size_t{1});
      QCOMPARE(q(dialogs.file_requests[0].filter), QString("Comma Separated Value Files (CSV)|*.csv"));
      QVERIFY(q(dialogs.file_requests[0].folder).isEmpty() && q(dialogs.file_requests[0].name).isEmpty());
    } else {
      // A drop comes as two events, and the window must accept the first for a real drag to
      // continue. Both refer to data, which has to live until they have been handled. The path is
      // waited for, not compared at once, so the window may also take up the drop after the event
      // has returned.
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
      // Only the icon list has one entry more than the header has fields, and it comes last. Its
      // row therefore equals the number of fields, which the conversion test uses when it builds
      // the engine's choices.
      if (lists[i] == w.ICON_COL) expected << "<Browse>";
      QCOMPARE(entries(lists[i]), expected);
      QCOMPARE(lists[i]->currentIndex(), preselected[i]);
      QCOMPARE(lists[i]->currentText(), preselected[i] < 0 ? QString() : fields[preselected[i]]);
    }
    QCOMPARE(w.FIELDS->count(), fields.size());
    for (int i = 0; i < fields.size(); ++i) QCOMPARE(w.FIELDS->item(i)->text(), fields[i]);
    QCOMPARE(selected_rows(w.FIELDS).size(), fields.size());
    // All entries are selected but none is current, so no row stands out as if the user had
    // clicked it.
    QVERIFY(!w.FIELDS->currentIndex().isValid());
    QVERIFY(dialogs.messages.empty());
  }

  void cancelledBrowseChangesNothing() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    const QString path = fixture("places.csv");
    w.choose_csv(path);
    // Both changes differ from what a fresh read of the file would select: LAT_COL would go back
    // to LAT and the second field would be selected again. If cancelling caused the file to be
    // read once more, the comparison of before and after would show it.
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
    // The list still ends in a single "<Browse>", so the cancelled dialog did not add the entry a
    // second time.
    QCOMPARE(entries(w.ICON_COL), (QStringList{"LAT", "LONG", "NAME", "TIME", "<Browse>"}));
  }

  void coordinatesNotRecognisedOrNotNumbers() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // Unrecognised names: the window says which fields look like coordinates.
    const QString odd = dir_->filePath("odd.csv");
    write_file(odd, "Pos A,Pos B\r\n52.1N,4.3E\r\n");
    DiskFileSystem disk;
    // The expected wording comes from the engine itself, read from the same file with default
    // settings, so the test checks that the window passes the hint on and does not fix its text.
    // The check that it is not empty keeps the comparison from succeeding on two empty texts.
    const std::string hint = load_header(disk, odd.toStdString(), Settings()).hint;
    QVERIFY(!hint.empty());
    w.choose_csv(odd);
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(q(dialogs.messages[0].text), QString::fromStdString(hint));
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::information);
    QCOMPARE(w.LAT_COL->currentIndex(), -1);

    // A record whose coordinate is no number is named before "Finished!"
    // and left out; the box counts it.
    dialogs.messages.clear();
    const QString bad = dir_->filePath("bad.csv");
    write_file(bad, "lat,lon\r\n1,2\r\nx,2\r\n");
    w.choose_csv(bad);
    QVERIFY(dialogs.messages.empty());
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    // The order matters: the problem list comes as the first message and the finished box as the
    // second. No hint appears before them, because lat and lon are recognised when the file is
    // chosen.
    QCOMPARE(dialogs.messages.size(), std::size_t{2});
    QCOMPARE(q(dialogs.messages[0].text),
             QString("No position on line #3: the latitude \"x\" cannot be read; the record was left out\r\n"));
    QVERIFY(q(dialogs.messages[1].text).startsWith("Finished!\r\n\r\nProcessed 1 records\r\n"));
    QVERIFY(
        q(dialogs.messages[1].text).contains("\r\n1 record left out for a latitude or longitude that cannot be read"));
  }

  void unreadableFile_data() {
    QTest::addColumn<QString>("file");
    // The empty name stands for a file that is not there: the test then uses gone.csv, which it
    // does not create. The other row is a file that exists but has no header to read.
    QTest::newRow("missing") << "";
    QTest::newRow("no header line") << "empty.csv";
  }
  void unreadableFile() {
    QFETCH(QString, file);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // A readable file is chosen first, so that the boxes are full when the second one fails. The
    // checks for empty lists and a field count of 0 then show that the old fields are gone and
    // cannot be used with the new path.
    w.choose_csv(fixture("places.csv"));
    const QString path = file.isEmpty() ? dir_->filePath("gone.csv") : fixture(file);
    DiskFileSystem disk;
    const std::optional<std::string> problem = load_header(disk, path.toStdString(), Settings()).problem;
    QVERIFY(problem);

    dialogs.file_answers.push_back(utf8(path));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);

    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(q(dialogs.messages[0].text), QString::fromStdString(*problem));
    QCOMPARE(q(dialogs.messages[0].title), QString("gridpin"));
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

    // A right click turns over the whole list, whichever row it lands on: {0, 2} becomes {1, 3},
    // and the second one, on another row, brings {0, 2} back. It also leaves no current entry.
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
    // The three flags say what is enabled for each type: following the ground and the line
    // controls need a path, the icon box needs points, and "both" has all of them.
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
    // The path type is chosen first because the tick box is disabled for points, and a click on a
    // disabled control would not tick it. The row's own type is clicked afterwards, so each row
    // begins from the same ticked state.
    QTest::mouseClick(w.type_line, Qt::LeftButton);
    QTest::mouseClick(w.opt_tess, Qt::LeftButton);
    QVERIFY(w.opt_tess->isChecked());

    auto* option = w.findChild<QRadioButton*>(button);
    QTest::mouseClick(option, Qt::LeftButton);

    QVERIFY(option->isChecked());
    // The checked states are added up as 0 or 1, so a sum of 1 means that exactly one of the three
    // buttons is on.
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

  // The dialog's answer has red in its lowest byte, then green, then blue. 0x0080FF is red FF,
  // green 80, blue 00, so the text, in the order opacity, blue, green, red, is FF0080FF and the
  // colour QColor(255, 128, 0). An answer of -1 means cancelled and keeps the blue from the
  // settings.
  void lineColour_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("colour_text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("where");  // the click on the box: its arrow or its text
    QTest::addColumn<QColor>("ink");  // the text's colour, readable on the colour
    QTest::newRow("pure green") << 0x00FF00 << "FF00FF00" << QColor(0, 255, 0) << "text" << QColor(Qt::black);
    QTest::newRow("orange") << 0x0080FF << "FF0080FF" << QColor(255, 128, 0) << "arrow" << QColor(Qt::black);
    QTest::newRow("dark red") << 0x000060 << "FF000060" << QColor(0x60, 0, 0) << "text" << QColor(Qt::white);
    QTest::newRow("cancelled") << -1 << "FFFF0000" << QColor(0, 0, 255) << "text" << QColor(Qt::white);
  }
  void lineColour() {
    QFETCH(int, answer);
    QFETCH(QString, colour_text);
    QFETCH(QColor, colour);
    QFETCH(QString, where);
    QFETCH(QColor, ink);
    write_file(settings_, "LINE_COLOR=ffff0000\n");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The colour box is enabled only for types with a line, so a path is chosen before the click.
    QTest::mouseClick(w.type_line, Qt::LeftButton);
    dialogs.colour_answer = answer;

    // The box opens the picker, not a list, wherever it is clicked.
    if (where == "arrow")
      QTest::mouseClick(w.LINE_COL, Qt::LeftButton, Qt::NoModifier, QPoint(w.LINE_COL->width() - 6, 10));
    else
      QTest::mouseClick(w.LINE_COL->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));

    QCOMPARE(dialogs.colour_requests.size(), std::size_t{1});
    QVERIFY(dialogs.colour_requests[0].full_open);
    // In the same byte order 255 is 0x0000FF: red at its full value, no green and no blue. The box
    // holds blue from the settings at this point, so the check shows that the current colour is
    // not what the dialog starts with.
    QCOMPARE(dialogs.colour_requests[0].initial, 255);  // pure red, whatever the colour is
    QVERIFY(dialogs.colour_requests[0].custom == (std::array<std::int32_t, 16>{}));
    QCOMPARE(w.LINE_COL->currentText(), colour_text);
    QCOMPARE(QString::fromStdString(w.selections().line_color), colour_text);
    QCOMPARE(w.LINE_COL->lineEdit()->palette().color(QPalette::Active, QPalette::Base), colour);
    QCOMPARE(w.LINE_COL->lineEdit()->palette().color(QPalette::Active, QPalette::Text), ink);
  }

  void convertMatchesEngineAndCommandLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("tess");
    QTest::addColumn<int>("width");  // -1: as the settings say
    QTest::addColumn<int>("colour");  // screen colour picked, -1: none
    QTest::addColumn<QStringList>("columns");  // LAT, LON, ELEV, NAME, ICON; null: pre-selection, "": none
    QTest::addColumn<QStringList>("fields_off");  // entries clicked off; "invert": then right-clicked
    QTest::addColumn<QString>("icon_file");  // answer to the icon dialog
    // Null and empty texts mean different things in the columns: null leaves the box as it was
    // pre-selected, while "" clears it. They are told apart with isNull, so a cell must not be
    // changed from pre to "" as if the two were equal.
    const QString pre;  // a null text: keep the pre-selection
    const QStringList preselections{pre, pre, pre, pre, pre};
    QTest::newRow("points as chosen") << "places.csv"
                                      << "points" << false << -1 << -1 << preselections << QStringList() << QString();
    QTest::newRow("logger points with a faulty line")
        << "track.csv"
        << "points" << false << -1 << -1 << preselections << QStringList{"SPEED"} << QString();
    QTest::newRow("path on the ground, wide, green")
        << "track.csv"
        << "line" << true << 4 << 0x00FF00 << preselections << QStringList() << QString();
    // Here INDEX and RCR are clicked off and the whole list is then inverted, so these two fields
    // are the only ones described. The empty third cell takes away the elevation that track.csv
    // would have pre-selected.
    QTest::newRow("both, no elevation, description inverted")
        << "track.csv"
        << "both" << false << 0 << -1 << QStringList{pre, pre, "", pre, pre} << QStringList{"INDEX", "RCR", "invert"}
        << QString();
    QTest::newRow("icons from a field, feet")
        << "peaks.csv"
        << "points" << false << -1 << -1 << preselections << QStringList() << QString();
    QTest::newRow("icon picked through <Browse>")
        << "places.csv"
        << "both" << false << 10 << 0x123456 << QStringList{pre, pre, pre, pre, "<Browse>"} << QStringList()
        << "/opt/google/paddle/ylw-stars.png";
    // In this file "<Browse>" is also the name of a field, and pick finds that one first. Choosing
    // it is still expected to open the icon dialog, which the answer in the last column serves.
    QTest::newRow("header field named <Browse>")
        << "browse_field.csv"
        << "points" << false << -1 << -1 << QStringList{pre, pre, pre, pre, "<Browse>"} << QStringList()
        << "/opt/google/paddle/red-circle.png";
    QTest::newRow("columns chosen by hand, same name twice")
        << "dupes.csv"
        << "points" << false << -1 << -1 << QStringList{"LON", "LAT", "", "NAME", ""} << QStringList() << QString();
    QTest::newRow("one field holding the position")
        << "position.csv"
        << "both" << false << -1 << -1 << preselections << QStringList() << QString();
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
    // An output from before is put in place, so the comparison with the engine's file also proves
    // that the window replaced it completely.
    write_file(output, "an earlier output");

    // The window, driven as a user would.
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.file_answers.push_back(utf8(path));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    // The type texts are the values of the command line's --type, while the buttons are called
    // type_point, type_line and type_both, so only "points" has to be changed into the button's
    // name.
    QTest::mouseClick(w.findChild<QRadioButton*>("type_" + QString(type == "points" ? "point" : type)), Qt::LeftButton);
    if (tess) QTest::mouseClick(w.opt_tess, Qt::LeftButton);
    if (width >= 0) pick(w.LINE_WID, QString::number(width));
    if (colour >= 0) {
      dialogs.colour_answer = colour;
      QTest::mouseClick(w.LINE_COL, Qt::LeftButton, Qt::NoModifier, QPoint(w.LINE_COL->width() - 6, 10));
    }
    QComboBox* const lists[] = {w.LAT_COL, w.LON_COL, w.ELEV_COL, w.NAME_COL, w.ICON_COL};
    // Queued after the CSV dialog has had its answer, so the next dialog to ask, the one opened by
    // picking "<Browse>", receives the icon file.
    if (!icon_file.isEmpty()) dialogs.file_answers.push_back(utf8(icon_file));
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull()) pick(lists[i], columns[i]);
    if (!icon_file.isEmpty()) {
      // The box shows the picked file; the run still takes it as "<Browse>".
      QCOMPARE(w.ICON_COL->currentText(), QFileInfo(icon_file).fileName());
      QCOMPARE(q(dialogs.file_requests.back().filter), QString("Google Earth Paddle Files (PNG)|*.png"));
      QCOMPARE(q(dialogs.file_requests.back().folder),
               QString("C:\\Program Files\\Google\\Google Earth\\res\\paddle\\"));
    }
    // "invert" is a marker and not a field name. The loop below skips it, and the right click
    // follows once the single entries have been switched off, since inverting first would give the
    // opposite selection.
    const bool invert = fields_off.contains("invert");
    for (const QString& name : fields_off)
      if (name != "invert")
        click_entry(w.FIELDS, w.FIELDS->row(w.FIELDS->findItems(name, Qt::MatchExactly)[0]), Qt::LeftButton);
    if (invert) click_entry(w.FIELDS, 0, Qt::RightButton);
    // Created just before the click, so it watches the conversion and nothing earlier. The click
    // returns when the run is over, its message boxes included, so the checks below need no
    // waiting.
    ProgressWatcher watcher;
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QVERIFY2(!watcher.seen, "a quick run shows no progress dialog");

    // The engine, given the same choices directly.
    DiskFileSystem disk;
    // The expected choices are built from the engine's functions and the row of the table, not
    // read from the window. A wrong selection in the window thus shows as a difference in the KML.
    const Settings settings = read_settings(disk, settings_.toStdString());
    const HeaderLoad load = load_header(disk, path.toStdString(), settings);
    QVERIFY(!load.problem);
    const HeaderInfo& header = load.info;
    Selections sel = default_selections(header, settings, path.toStdString());
    sel.line_color = normalise_colour(sel.line_color);
    if (width >= 0) sel.line_width = static_cast<std::int16_t>(width);
    if (colour >= 0) sel.line_color = GetGoogleColour(colour);
    // The order must match that of the columns in the table and of the boxes in lists above, as
    // all three are read with the same index.
    position_t* const wanted[] = {&sel.LAT_COL, &sel.LON_COL, &sel.ELEV_COL, &sel.NAME_COL, &sel.ICON_COL};
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull()) *wanted[i] = column(header, columns[i]);
    if (!icon_file.isEmpty()) {
      sel.global_paddle = getFileName(icon_file.toStdString());
      // Without a field called "<Browse>" column() gave no_position, and the choice becomes the
      // position after the last field. For places.csv with fields 0 to 3 that is 4, the row of
      // "<Browse>" in the box. If the header has such a field, its own position stays.
      if (sel.ICON_COL == no_position) sel.ICON_COL = header.header_item_count;
      sel.ICON_COL_browse = true;
    }
    QStringList described;
    for (std::size_t j = 0; j < header.header.size(); ++j) {
      const bool off = fields_off.contains(QString::fromStdString(header.header[j]));
      // Not inverted, a field is described if it was not clicked off: off false equals invert
      // false. Inverted, it is described only if it was clicked off: off true equals invert true.
      // For INDEX and RCR with "invert" this leaves just those two.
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
    // The engine's own words come first in both boxes; what the window adds
    // after them is checked in finishedBox.
    struct Expected {
      QString text;
      QStringList buttons;
    };
    // The number of boxes depends on the run: a problem list comes first if lines were faulty,
    // then the finished box. An empty button list marks the former, which is compared in full; for
    // the latter only the beginning is compared, because more lines follow.
    std::vector<Expected> expected;
    if (!report.problems.empty())
      expected.push_back({QString::fromStdString(report.problem_text()) + "Each line should have " +
                              QString::number(header.header_item_count) + " fields, as the header has.",
                          {}});
    expected.push_back({QString::fromStdString(report.finished_text()) + "\r\n\r\nWritten to " + output,
                        {"Open folder", "Open", "OK"}});
    QCOMPARE(dialogs.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const QString shown = q(dialogs.messages[i].text);
      if (expected[i].buttons.isEmpty())
        QCOMPARE(shown, expected[i].text);
      else
        QVERIFY2(shown.startsWith(expected[i].text + "\r\n"), qPrintable(shown));
      QCOMPARE(q(dialogs.messages[i].title), QString("gridpin"));
      QCOMPARE(dialogs.messages[i].icon, Dialogs::Icon::information);
      QCOMPARE(q(dialogs.messages[i].buttons), expected[i].buttons);
    }

#ifdef GRIDPIN_CONVERT
    // The command line, given the same choices by name.
    QStringList args{path, "--type", type, "--settings", settings_, "-o", dir_->filePath("cli.kml")};
    const char* const options[] = {"--lat", "--lon", "--elev", "--name", "--icon"};
    // "<Browse>" is an entry of the window and is not passed as a column; the picked file goes in
    // as --icon-file instead. Cells left at null are not passed either, so the command line makes
    // its own pre-selection for them.
    for (int i = 0; i < 5; ++i)
      if (!columns[i].isNull() && columns[i] != "<Browse>") args << options[i] << columns[i];
    if (!icon_file.isEmpty()) args << "--icon-file" << icon_file;
    // Names pick the first field of that name, so "all" is the only way to
    // describe both of two same-named fields.
    args << "--fields"
         << (described.isEmpty()                                                ? QString("none")
             : described.size() == static_cast<qsizetype>(header.header.size()) ? QString("all")
                                                                                : described.join(','));
    if (tess) args << "--follow-ground";
    if (width >= 0) args << "--line-width" << QString::number(width);
    if (colour >= 0) args << "--line-color" << QString::fromStdString(GetGoogleColour(colour));
    QProcess cli;
    cli.start(GRIDPIN_CONVERT, args);
    QVERIFY(cli.waitForFinished(30000));
    // The program's error output is the failure message, so a rejected argument can be read
    // directly in the test's result.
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
    // The memory file system is declared before the window, which keeps a pointer to it through
    // the options. Local objects are destroyed in reverse order, so it outlives the window.
    MemoryFileSystem memory;
    FakeDialogs dialogs;
    WindowOptions o = options();
    QString input = fixture("track.csv");
    if (what == "disk full") {
      input = "/mem/track.csv";
      memory.files[input.toStdString()] = read_file(fixture("track.csv")).toStdString();
      // Too little room for the output of this track, so the write fails part of the way through,
      // after the input has been read without trouble.
      memory.fail_after_bytes = 300;
      o.fso = &memory;
    } else if (what == "same file") {
      // The KML file beside it is a link to the CSV file itself.
      input = fixture("track.csv", "linked.csv");
      QFile::remove(dir_->filePath("linked.kml"));
      // The link bears the name the output would get, so writing the KML would write over the CSV
      // file itself. Comparing the two names as text would not show that they are the same file.
      QVERIFY(QFile::link(input, dir_->filePath("linked.kml")));
    }
    const QString output = QString::fromStdString(output_path_for(input.toStdString()));
    // The earlier output is placed where the window will write: in memory or on disk. For "same
    // file" nothing is written, because writing through the link would destroy the input before
    // the test begins.
    if (what == "disk full")
      memory.files[output.toStdString()] = "an earlier output";
    else if (what != "same file")
      write_file(output, "an earlier output");
    const QStringList files_before = files_in_dir();

    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (what != "no file") w.choose_csv(input);
    if (what == "no latitude") pick(w.LAT_COL, "");
    // Chosen, then removed before Convert.
    if (what == "input gone") QVERIFY(QFile::remove(input));
    // Taken before Convert is pressed, so the engine's run below gets the choices the window had
    // at that moment.
    const Selections sel = w.selections();
    QTest::mouseClick(w.Command1, Qt::LeftButton);

    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    const Message& m = dialogs.messages[0];
    if (what == "no file") {
      // Without a path the window answers by itself, with no title and no icon; the other refusals
      // are the engine's and come as titled warnings.
      QCOMPARE(q(m.text), QString("Please select a CSV file"));
      QVERIFY(q(m.title).isEmpty());
      QCOMPARE(m.icon, Dialogs::Icon::none);
    } else {
      // The engine's own words for the same choices, through the window's
      // kind of files.
      DiskFileSystem disk;
      // The cast gives both branches of the conditional the common base type, which is needed to
      // bind one reference to either file system. The engine runs here before the files are
      // checked, so its refusal too must leave them as they were.
      TextFileSystem& files = what == "disk full" ? static_cast<TextFileSystem&>(memory) : disk;
      const RunReport report = run_conversion(files, w.header(), w.settings(), sel);
      QVERIFY(!report.finished());
      QCOMPARE(q(m.text), QString::fromStdString(report.message));
      QCOMPARE(q(m.title), QString("gridpin"));
      QCOMPARE(m.icon, Dialogs::Icon::warning);
    }
    if (what == "disk full") {
      // Two files means the input and the earlier output, with no partly written third one left
      // from the failed run.
      QCOMPARE(memory.files.size(), std::size_t{2});
      QCOMPARE(QByteArray::fromStdString(memory.files[output.toStdString()]), QByteArray("an earlier output"));
    } else {
      // The expected list is the one from before Convert, less the input where the test itself
      // removed it. Any other difference is a file that the refused run created or deleted.
      QStringList files_after = files_before;
      if (what == "input gone") files_after.removeAll(QFileInfo(input).fileName());
      QCOMPARE(files_in_dir(), files_after);
      if (what != "same file")
        QCOMPARE(read_file(output), QByteArray("an earlier output"));
      else
        QCOMPARE(read_file(input), read_file(QString(GRIDPIN_WINDOW_TEST_DATA) + "/track.csv"));
    }
  }

  // What a box shows is what is converted, whether typed over, emptied or
  // picked from the drop-down.
  void columnBoxesAsTyped_data() {
    // Each row follows one box from input to KML. Text that names no field goes back to the
    // earlier choice, such as "foo" to LATITUDE, and a width outside the list goes back to 1;
    // "speed" is taken as SPEED. An emptied column box means no column, but an emptied width box
    // goes back to 1.
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("action");  // type, clear, pick
    QTest::addColumn<QString>("keys");  // typed, or the entry picked
    QTest::addColumn<QString>("confirm");  // tab, or enter (which also converts)
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("field");  // what the engine is given: a field name, "" none
    QTest::addColumn<int>("width");  // -1: the box is not the width's
    QTest::newRow("latitude: no such field") << "LAT_COL"
                                             << "type"
                                             << "foo"
                                             << "tab"
                                             << "LATITUDE"
                                             << "LATITUDE" << -1;
    QTest::newRow("latitude: another field in lower case, Enter converts") << "LAT_COL"
                                                                           << "type"
                                                                           << "speed"
                                                                           << "enter"
                                                                           << "SPEED"
                                                                           << "SPEED" << -1;
    QTest::newRow("longitude: picked") << "LON_COL"
                                       << "pick"
                                       << "SPEED"
                                       << ""
                                       << "SPEED"
                                       << "SPEED" << -1;
    QTest::newRow("elevation: emptied") << "ELEV_COL"
                                        << "clear"
                                        << ""
                                        << "tab"
                                        << ""
                                        << "" << -1;
    QTest::newRow("name: emptied, Enter converts") << "NAME_COL"
                                                   << "clear"
                                                   << ""
                                                   << "enter"
                                                   << ""
                                                   << "" << -1;
    QTest::newRow("name: no such field") << "NAME_COL"
                                         << "type"
                                         << "NAM"
                                         << "tab"
                                         << "NAME"
                                         << "NAME" << -1;
    QTest::newRow("icon: typed") << "ICON_COL"
                                 << "type"
                                 << "NAME"
                                 << "tab"
                                 << "NAME"
                                 << "NAME" << -1;
    QTest::newRow("width: typed") << "LINE_WID"
                                  << "type"
                                  << "7"
                                  << "tab"
                                  << "7"
                                  << "" << 7;
    QTest::newRow("width: picked") << "LINE_WID"
                                   << "pick"
                                   << "10"
                                   << ""
                                   << "10"
                                   << "" << 10;
    QTest::newRow("width: past the list") << "LINE_WID"
                                          << "type"
                                          << "25"
                                          << "tab"
                                          << "1"
                                          << "" << 1;
    QTest::newRow("width: letters") << "LINE_WID"
                                    << "type"
                                    << "x"
                                    << "enter"
                                    << "1"
                                    << "" << 1;
    QTest::newRow("width: emptied") << "LINE_WID"
                                    << "clear"
                                    << ""
                                    << "tab"
                                    << "1"
                                    << "" << 1;
    // A key that is no width, typed into the emptied box, is no width 0.
    QTest::newRow("width: emptied, then a letter") << "LINE_WID"
                                                   << "clear, type"
                                                   << "x"
                                                   << "tab"
                                                   << "1"
                                                   << "" << 1;
  }
  void columnBoxesAsTyped() {
    QFETCH(QString, box);
    QFETCH(QString, action);
    QFETCH(QString, keys);
    QFETCH(QString, confirm);
    QFETCH(QString, shown);
    QFETCH(QString, field);
    QFETCH(int, width);
    const QString path = fixture("track.csv");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.file_answers.push_back(utf8(path));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    // With "both" the icon box and the line width box are enabled together, so each row of the
    // table can use its box without a choice of its own.
    QTest::mouseClick(w.type_both, Qt::LeftButton);

    auto* target = w.findChild<QComboBox*>(box);
    if (action == "pick") {
      pick_from_drop_down(target, keys);
    } else if (action == "clear, type") {
      // The box is emptied and the key typed in two steps, without leaving it in between. Typing
      // over a selection would replace the text in one step and so miss the state of the box when
      // it is empty.
      type_over(target, "");
      QTest::keyClicks(QApplication::focusWidget(), keys);
      QTest::keyClick(QApplication::focusWidget(), confirm == "tab" ? Qt::Key_Tab : Qt::Key_Return);
    } else {
      type_over(target, keys);
      QTest::keyClick(QApplication::focusWidget(), confirm == "tab" ? Qt::Key_Tab : Qt::Key_Return);
    }
    QCOMPARE(target->currentText(), shown);
    // Return in a box already converts, so pressing Convert as well would run the conversion
    // twice. The text is compared before and after, because converting must not change what the
    // box shows.
    if (confirm != "enter") QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(target->currentText(), shown);

    const QByteArray kml = read_file(QString::fromStdString(output_path_for(path.toStdString())));
    const QByteArray expected =
        engine_kml(path, settings_, dir_->filePath("engine.kml"), [&](const HeaderInfo& header, Selections& sel) {
          sel.type = OutputType::both;
          // In the width rows the field cell is empty only because it does not apply. Returning
          // here keeps it from being looked up as a column.
          if (width >= 0) {
            sel.line_width = static_cast<std::int16_t>(width);
            return;
          }
          position_t* const columns[] = {&sel.LAT_COL, &sel.LON_COL, &sel.ELEV_COL, &sel.NAME_COL, &sel.ICON_COL};
          const QStringList boxes{"LAT_COL", "LON_COL", "ELEV_COL", "NAME_COL", "ICON_COL"};
          *columns[boxes.indexOf(box)] = column(header, field);
        });
    QCOMPARE(kml, expected);
    // The only way to a path on the ground from a logger's file.
    if (box == "ELEV_COL") QVERIFY(kml.contains("<altitudeMode>clampToGround</altitudeMode>"));
    QCOMPARE(q(dialogs.messages.back().text).left(9), QString("Finished!"));
  }

  // Tab follows the layout's tab indexes over the enabled controls; the
  // option buttons are one stop, the selected one, and the arrow keys move
  // within them; the help text lets Tab through.
  void tabOrder_data() {
    QTest::addColumn<int>("downs");  // Down arrows at the option buttons
    QTest::addColumn<QStringList>("order");
    // The path, then the left column top to bottom, then the right one.
    const QStringList start{"Command1", "Text1", "browse_csv", "LAT_COL", "LON_COL", "ELEV_COL", "NAME_COL"};
    // The lists hold object names in the order of the stops, beginning at Convert. Disabled boxes
    // are left out: no line controls for points and no icon box for a path.
    const QStringList right{"FIELDS", "output_options"};
    QTest::newRow("points") << 0 << start + QStringList{"ICON_COL", "type_point"} + right;
    QTest::newRow("path") << 1 << start + QStringList{"LINE_COL", "LINE_WID", "type_line", "opt_tess"} + right;
    QTest::newRow("both") << 2
                          << start + QStringList{"ICON_COL", "LINE_COL", "LINE_WID", "type_both", "opt_tess"} + right;
  }
  void tabOrder() {
    QFETCH(int, downs);
    QFETCH(QStringList, order);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    // The window must be active and not just visible, since key presses are sent to the
    // application's focus widget, which is null in an inactive window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    dialogs.file_answers.push_back(utf8(fixture("places.csv")));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs.file_requests.size(), std::size_t{1});
    QCOMPARE(QApplication::focusWidget(), w.Command1);
    const QString help = w.Text2->toPlainText();

    // From Convert, the eight steps are the path box, the browse button, four column boxes, the
    // icon box and the option buttons, which matches position 8 in the order for points. The type
    // is still points here, whatever the row goes on to choose.
    for (int i = 0; i < 8; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.type_point);
    for (int i = 0; i < downs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Space on the selected button changes nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The buttons stand in their order on screen, so the number of Down presses is also the index
    // of the button that should be selected: 0 point, 1 line, 2 both.
    QRadioButton* const chosen[] = {w.type_point, w.type_line, w.type_both};
    QVERIFY(chosen[downs]->isChecked());
    QCOMPARE(QApplication::focusWidget(), chosen[downs]);
    // The buttons' handlers ran: the line controls follow the type.
    QCOMPARE(w.LINE_WID->isEnabled(), downs > 0);
    QCOMPARE(w.ICON_COL->isEnabled(), downs != 1);

    for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      while (QApplication::focusWidget() != w.Command1) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QStringList seen;
      // One step more than there are stops, so that the last name must be Convert again. This
      // shows that the order closes into a ring and that no extra control sits between its end and
      // its start.
      for (int i = 0; i < order.size() + 1; ++i) {
        seen << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      }
      QStringList expected = order;
      // Going backwards also starts at Convert, so the first entry stays where it is and only the
      // rest is reversed.
      if (key == Qt::Key_Backtab) std::reverse(expected.begin() + 1, expected.end());
      expected << "Command1";
      QCOMPARE(seen, expected);
    }
    // The Tab presses passed through the help text, so an unchanged text shows that none was typed
    // into it.
    QCOMPARE(w.Text2->toPlainText(), help);
  }

  // Return or Enter presses the focused button, and Convert anywhere but in
  // the path box, where it confirms the path.
  void returnKey_data() {
    // The key sequences start from Convert: two Tabs lead past the path box to the browse button,
    // and Alt with a letter jumps to the box of that label.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("result");  // converted, file dialog, nothing
    QTest::newRow("Return on Convert") << QStringList{"Return"} << "converted";
    QTest::newRow("Enter on the browse button") << QStringList{"Tab", "Tab", "Enter"} << "file dialog";
    QTest::newRow("Return in the description list") << QStringList{"Alt+D", "Return"} << "converted";
    QTest::newRow("Return on an option button") << QStringList{"Alt+S", "Return"} << "converted";
    QTest::newRow("Return in a column box") << QStringList{"Alt+N", "Return"} << "converted";
    QTest::newRow("Return in the path box") << QStringList{"Tab", "Return"} << "nothing";
  }
  void returnKey() {
    QFETCH(QStringList, keys);
    QFETCH(QString, result);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QString path = fixture("places.csv");
    dialogs.file_answers.push_back(utf8(path));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    // This click also converts, so its messages are cleared and its output is deleted before the
    // keys are tried. Otherwise the earlier output would pass for a conversion made by the keys.
    QTest::mouseClick(w.Command1, Qt::LeftButton);  // the focus back where the window starts
    dialogs.messages.clear();
    QFile::remove(QString::fromStdString(output_path_for(path.toStdString())));

    // The focus is asked for again before each key, since the one before may have moved it: after
    // Alt+D, Return has to go to the description list.
    for (const QString& key : keys) QTest::keySequence(QApplication::focusWidget(), QKeySequence(key));

    const bool converted = QFile::exists(QString::fromStdString(output_path_for(path.toStdString())));
    QCOMPARE(converted, result == "converted");
    // One request comes from choosing the file at the start. The browse button adds a second,
    // which finds no answer queued and so counts as cancelled.
    QCOMPARE(dialogs.file_requests.size(), std::size_t{result == "file dialog" ? 2u : 1u});
    QCOMPARE(dialogs.messages.size(), std::size_t{converted ? 1u : 0u});
  }

  // Each label names its box for the Alt key and for screen readers, and
  // shows the caption of the layout.
  void labelsNameTheirBoxes_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("box");
    QTest::newRow("latitude") << "Label1"
                              << "Latitude:"
                              << "Alt+L"
                              << "LAT_COL";
    QTest::newRow("longitude") << "Label2"
                               << "Longitude:"
                               << "Alt+O"
                               << "LON_COL";
    QTest::newRow("elevation") << "Label3"
                               << "Elevation:"
                               << "Alt+E"
                               << "ELEV_COL";
    QTest::newRow("name") << "Label4"
                          << "Name:"
                          << "Alt+N"
                          << "NAME_COL";
    QTest::newRow("description") << "Label5"
                                 << "Description:"
                                 << "Alt+D"
                                 << "FIELDS";
    QTest::newRow("icon") << "Label6"
                          << "Icon:"
                          << "Alt+I"
                          << "ICON_COL";
    QTest::newRow("line colour") << "Label7"
                                 << "Line Colour:"
                                 << "Alt+C"
                                 << "LINE_COL";
    QTest::newRow("line width") << "Label8"
                                << "Line Width:"
                                << "Alt+W"
                                << "LINE_WID";
  }
  void labelsNameTheirBoxes() {
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(QString, keys);
    QFETCH(QString, box);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The icon and line boxes have to be enabled for their labels' keys to work, as a disabled box
    // cannot take the focus. The type "both" enables them all.
    QTest::mouseClick(w.type_both, Qt::LeftButton);
    auto* l = w.findChild<QLabel*>(label);
    auto* target = w.findChild<QWidget*>(box);

    // The label's text has an & before the letter used with Alt, which is not displayed, so it is
    // removed before the caption is compared. The buddy is the control to which QLabel gives the
    // focus when that key is pressed.
    QCOMPARE(QString(l->text()).remove('&'), caption);
    QCOMPARE(l->buddy(), target);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(keys));
    QCOMPARE(QApplication::focusWidget(), target);
    // Every control that takes the focus has a name a screen reader says.
    for (QWidget* control : w.findChildren<QWidget*>()) {
      // Left out are controls that Tab does not reach, those that hand the focus on to another
      // widget, and those without an object name, which could not be identified in the failure
      // message.
      if (!(control->focusPolicy() & Qt::TabFocus) || control->focusProxy() || !control->objectName().size()) continue;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
    }
  }

  // The wheel over a box turns it only once the box has the focus.
  void wheelNeedsFocus() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.choose_csv(fixture("places.csv"));
    // An angle of -120 is one notch of the wheel towards the user, which moves a box to its next
    // entry. The event is sent straight to the box, so the mouse pointer does not have to be
    // there.
    auto wheel = [&](QComboBox* box) {
      const QPointF at(box->width() / 2.0, box->height() / 2.0);
      QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &event);
    };
    wheel(w.LAT_COL);
    QCOMPARE(w.LAT_COL->currentText(), QString("LAT"));
    // The same turn of the wheel is repeated after a click has given the box the focus, so the
    // focus is the only difference between LAT staying and LAT becoming LONG.
    QTest::mouseClick(w.LAT_COL->lineEdit(), Qt::LeftButton);
    wheel(w.LAT_COL);
    QCOMPARE(w.LAT_COL->currentText(), QString("LONG"));
  }

  // A path typed into the path box is read as if it had been chosen with
  // "...", once the user is done with it; Convert reads one never read and
  // asks to check the fields before anything is written.
  void typedPath_data() {
    QTest::addColumn<QString>("typed");  // %1: the test's folder
    QTest::addColumn<QString>("confirm");  // return, tab, convert
    QTest::addColumn<QString>("chosen");  // the path read, empty: none
    QTest::newRow("Return") << "%1/places.csv"
                            << "return"
                            << "%1/places.csv";
    QTest::newRow("Tab away") << "%1/places.csv"
                              << "tab"
                              << "%1/places.csv";
    QTest::newRow("Convert") << "%1/places.csv"
                             << "convert"
                             << "%1/places.csv";
    QTest::newRow("in the home folder") << "~/GPS/places.csv"
                                        << "return"
                                        << "%1/GPS/places.csv";
    QTest::newRow("no such file") << "%1/gone.csv"
                                  << "return"
                                  << "";
  }
  void typedPath() {
    QFETCH(QString, typed);
    QFETCH(QString, confirm);
    QFETCH(QString, chosen);
    const QByteArray home = qgetenv("HOME");
    // The home folder is moved into the test's own, so that "~/GPS/places.csv" leads to the copy
    // made below and not to a file of whoever runs the test.
    qputenv("HOME", dir_->path().toLocal8Bit());
    QDir(dir_->path()).mkpath("GPS");
    fixture("places.csv");
    fixture("places.csv", "GPS/places.csv");
    const QString places_kml = dir_->filePath("places.kml");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The lists hold another file's fields before.
    dialogs.file_answers.push_back(utf8(fixture("track.csv")));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);

    QTest::mouseClick(w.Text1, Qt::LeftButton);
    QTest::keyClick(w.Text1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.Text1, typed.arg(dir_->path()));
    if (confirm == "return") QTest::keyClick(w.Text1, Qt::Key_Return);
    if (confirm == "tab") QTest::keyClick(w.Text1, Qt::Key_Tab);
    if (confirm == "convert") QTest::mouseClick(w.Command1, Qt::LeftButton);
    // Put back before the first check on the result, because a failed check returns at once and
    // the tests after it would run with the wrong home folder.
    qputenv("HOME", home);

    const QString path = chosen.arg(dir_->path());
    const QStringList fields{"LAT", "LONG", "NAME", "TIME"};
    // The boxes held the fields of track.csv, so the four names of places.csv, or an empty list
    // for the missing file, can only come from the typed path.
    QTRY_COMPARE(entries(w.LAT_COL), chosen.isEmpty() ? QStringList() : fields);
    QCOMPARE(w.FIELDS->count(), chosen.isEmpty() ? 0 : 4);
    QCOMPARE(w.LON_COL->currentText(), chosen.isEmpty() ? QString() : QString("LONG"));
    QCOMPARE(dialogs.file_requests.size(), std::size_t{1});
    if (chosen.isEmpty()) {
      QCOMPARE(dialogs.messages.size(), std::size_t{1});
      QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::warning);
      QVERIFY(q(dialogs.messages[0].text).contains(dir_->filePath("gone.csv")));
      return;
    }
    QCOMPARE(w.Text1->text(), path);
    QCOMPARE(w.Text1->toolTip(), path);
    QCOMPARE(w.windowTitle(), QString("places.csv - gridpin v1.0.2"));
    // Confirming the path reads the header and writes nothing, not even when it was Convert that
    // confirmed it.
    QVERIFY(!QFile::exists(places_kml));
    // The first press of Convert was used up by reading the file, so its message is expected and
    // cleared here. The press below then converts in every row, with the default choices.
    if (confirm == "convert") {
      QCOMPARE(dialogs.messages.size(), std::size_t{1});
      QCOMPARE(q(dialogs.messages[0].text), QString("The fields of places.csv have been read. Check the Latitude, "
                                                    "Longitude and other fields, then press Convert again."));
      dialogs.messages.clear();
    }
    QVERIFY(dialogs.messages.empty());
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(read_file(QString::fromStdString(output_path_for(path.toStdString()))),
             engine_kml(path, settings_, dir_->filePath("engine.kml"), [](const HeaderInfo&, Selections&) {}));
  }

  // After the engine's own words the finished box says where the file went
  // and what the filters left out, and opens the file or its folder.
  void finishedBox_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("answer");  // 0 Open folder, 1 Open, 2 OK
    QTest::addColumn<bool>("desktop_opens");
    QTest::addColumn<QString>("text");  // %1: the KML file
    QTest::newRow("logger points, OK") << "track.csv"
                                       << "point" << 2 << true
                                       << "Finished!\r\n\r\nProcessed 6 records\r\n\r\nWritten to %1\r\n"
                                          "1 record left out by the precision filter (HDOP above 5)";
    // The counts add up: 2 points of interest and 6 points of the path are the 8 records
    // processed, and the record above the HDOP limit is not among them.
    QTest::newRow("logger both, Open") << "track.csv"
                                       << "both" << 1 << true
                                       << "Finished!\r\n\r\nProcessed 8 records\r\n\r\nWritten to %1\r\n"
                                          "2 points of interest, and a path through 6 points\r\n"
                                          "1 record left out by the precision filter (HDOP above 5)";
    QTest::newRow("places path, Open folder") << "places.csv"
                                              << "line" << 0 << true
                                              << "Finished!\r\n\r\nProcessed 3 records\r\n\r\nWritten to %1\r\n"
                                                 "No precision filter: the file has no HDOP field";
    QTest::newRow("Open, and nothing opens KML") << "places.csv"
                                                 << "point" << 1 << false
                                                 << "Finished!\r\n\r\nProcessed 3 records\r\n\r\nWritten to %1\r\n"
                                                    "No precision filter: the file has no HDOP field";
  }
  void finishedBox() {
    QFETCH(QString, file);
    QFETCH(QString, type);
    QFETCH(int, answer);
    QFETCH(bool, desktop_opens);
    QFETCH(QString, text);
    const QString path = fixture(file);
    const QString kml = QString::fromStdString(output_path_for(path.toStdString()));
    FakeDialogs dialogs;
    dialogs.desktop_opens = desktop_opens;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.file_answers.push_back(utf8(path));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    QTest::mouseClick(w.findChild<QRadioButton*>("type_" + type), Qt::LeftButton);
    // The answer is the index of a button in the order shown, 0 for "Open folder" to 2 for "OK",
    // and has to be queued before the click, as the box is answered during it.
    dialogs.ask_answers.push_back(answer);
    QTest::mouseClick(w.Command1, Qt::LeftButton);

    QVERIFY(QFile::exists(kml));
    std::vector<Message> messages = dialogs.messages;
    // One line of track.csv has the wrong number of fields, so a problem list precedes the
    // finished box. Removing it from the copy lets the checks below treat both files alike.
    if (file == "track.csv") {
      QCOMPARE(q(messages.front().text),
               QString("Item count problem on line #6\r\nEach line should have 12 fields, as the header has."));
      messages.erase(messages.begin());
    }
    QCOMPARE(q(messages.front().text), text.arg(kml));
    QCOMPARE(q(messages.front().buttons), (QStringList{"Open folder", "Open", "OK"}));
    const QStringList opened = answer == 0 ? QStringList{dir_->path()} : answer == 1 ? QStringList{kml} : QStringList{};
    QCOMPARE(q(dialogs.opened), opened);
    // If the desktop cannot open the file, a second box offers its folder. The attempt itself is
    // still recorded, so opened holds the KML path in that case too.
    QCOMPARE(messages.size(), std::size_t{desktop_opens ? 1u : 2u});
    if (!desktop_opens)
      QCOMPARE(q(messages.back().text), "No program could open " + kml + ". Open its folder instead?");
  }

  // An output folder that cannot be written offers another place, under the
  // same file name.
  void saveAsWhenFolderRefuses_data() {
    QTest::addColumn<int>("answer");  // 0 Save As, 1 OK
    QTest::addColumn<bool>("picked");  // a place picked in the save dialog
    QTest::addColumn<bool>("archive");  // a KMZ archive, as setup.ini asks
    // The three outcomes are repeated for both output forms, six rows in all, with ", KMZ" added
    // to keep the row names apart.
    for (const bool archive : {false, true}) {
      const char* form = archive ? ", KMZ" : "";
      QTest::newRow(qPrintable(QString("Save As, picked") + form)) << 0 << true << archive;
      QTest::newRow(qPrintable(QString("Save As, cancelled") + form)) << 0 << false << archive;
      QTest::newRow(qPrintable(QString("OK") + form)) << 1 << false << archive;
    }
  }
  void saveAsWhenFolderRefuses() {
    QFETCH(int, answer);
    QFETCH(bool, picked);
    QFETCH(bool, archive);
    if (archive && !kmz_available()) QSKIP("this build makes no KMZ archives");
    // The line is added to the usual settings before the window is constructed. The row is skipped
    // above if the build cannot make archives, since the setting could not be honoured.
    if (archive) write_file(settings_, QByteArray(test_settings) + "\nKMZ=1\n");
    const QString ext = archive ? "kmz" : "kml";
    QDir(dir_->path()).mkpath("locked");
    QDir(dir_->path()).mkpath("elsewhere");
    const QString input = fixture("track.csv", "locked/track.csv");
    const QString elsewhere = dir_->filePath("elsewhere/track." + ext);
    DiskFileSystem disk;
    // The refusal comes from the wrapper, which is given the folder's path; the real folder's
    // permissions are not touched. The input in that folder can still be read, so only writing the
    // output fails.
    RefusingFileSystem files(disk, dir_->filePath("locked").toStdString());
    FakeDialogs dialogs;
    WindowOptions o = options();
    o.fso = &files;
    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    dialogs.file_answers.push_back(utf8(input));
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    dialogs.ask_answers.push_back(answer);
    // With no answer queued the save dialog counts as cancelled. The window then gives up without
    // another message, which leaves one message in total.
    if (picked) dialogs.save_answers.push_back(utf8(elsewhere));
    QTest::mouseClick(w.Command1, Qt::LeftButton);

    // The archive is refused by the same check, in the same words, before
    // the conversion: the window offers the same way out.
    const QString refused = dir_->filePath("locked/track." + ext);
    QCOMPARE(q(dialogs.messages[0].text), "Cannot open " + refused + " for writing: Permission denied");
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::warning);
    QCOMPARE(q(dialogs.messages[0].buttons), (QStringList{QString::fromUtf8("Save As\u2026"), "OK"}));
    QCOMPARE(dialogs.save_requests.size(), std::size_t{answer == 0 ? 1u : 0u});
    if (answer == 0) {
      QCOMPARE(q(dialogs.save_requests[0].filter),
               archive ? QString("Google Earth Files (KMZ)|*.kmz") : QString("Google Earth Files (KML)|*.kml"));
      // The suggestion keeps the file name but moves to the home folder, because the folder next
      // to the input has just refused the output.
      QCOMPARE(q(dialogs.save_requests[0].folder), QDir::home().filePath("track." + ext));
    }
    // Picking a place gives three messages: the refusal, the problem list for the faulty line in
    // track.csv and the finished box. The other outcomes end with the refusal.
    QCOMPARE(dialogs.messages.size(), std::size_t{picked ? 3u : 1u});  // then the problem list, the finished box
    QCOMPARE(QFile::exists(elsewhere), picked);
    if (picked) {
      QVERIFY(q(dialogs.messages.back().text).contains("Written to " + elsewhere));
      // A KMZ is a ZIP archive and is recognised by the four bytes that begin one; its contents
      // are not compared. The KML is compared with the engine's in full.
      if (archive)
        QCOMPARE(read_file(elsewhere).left(4), QByteArray("PK\x03\x04"));
      else
        QCOMPARE(read_file(elsewhere),
                 engine_kml(input, settings_, dir_->filePath("engine.kml"), [](const HeaderInfo&, Selections&) {}));
    }
  }

  // Closing the window while a conversion runs asks whether to cancel it;
  // cancelled, the window closes with the earlier output as it was.
  void closeDuringConversion_data() {
    QTest::addColumn<int>("answer");  // 0 cancel and close, 1 keep converting
    QTest::newRow("cancel and close") << 0;
    QTest::newRow("keep converting") << 1;
  }
  void closeDuringConversion() {
    QFETCH(int, answer);
    const QByteArray log = big_log("places.csv");
    const QString input = dir_->filePath("big.csv");
    const QString output = dir_->filePath("big.kml");
    write_file(input, log);
    write_file(output, "an earlier output");
    const QStringList files_before = files_in_dir();

    Gate gate;
    DiskFileSystem disk;
    // The limit is 3 << 19 = 1572864 bytes, half of the 3 MiB log. Reading waits there for the
    // gate, so the run is certain to be unfinished when the test closes the window, however fast
    // the disk is.
    GatedFileSystem gated(disk, std::size_t{3} << 19, gate);
    FakeDialogs dialogs;
    dialogs.ask_answers.push_back(answer);
    WindowOptions o = options();
    o.fso = &gated;
    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(input);
    // The click on Convert does not return until the run is over, so the user's next step has to
    // come from a timer that fires while the window is waiting.
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(top);
        // A value above 0 means that at least one progress report has arrived, so the conversion
        // is really under way and not just starting.
        if (!progress || !progress->isVisible() || progress->value() <= 0) continue;
        // The timer is stopped before the window is closed, so that closing happens once. The gate
        // opens only after the question has been answered, which keeps the run unfinished while it
        // is asked.
        user.stop();
        w.close();
        gate.open();
        return;
      }
    });
    user.start();
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    gate.open();

    QCOMPARE(q(dialogs.messages[0].text), QString("A conversion is still running. Cancel it and close gridpin?"));
    QCOMPARE(q(dialogs.messages[0].buttons), (QStringList{"Cancel conversion", "Keep converting"}));
    if (answer == 0) {
      // The window may close a little after the click has returned, once the cancelled run has
      // ended, so this is waited for. The file list then shows that no unfinished output was left
      // behind.
      QTRY_VERIFY(!w.isVisible());
      QCOMPARE(dialogs.messages.size(), std::size_t{1});
      QCOMPARE(read_file(output), QByteArray("an earlier output"));
      QCOMPARE(files_in_dir(), files_before);
    } else {
      QVERIFY(w.isVisible());
      QCOMPARE(dialogs.messages.size(), std::size_t{2});
      QVERIFY(q(dialogs.messages[1].text).startsWith("Finished!"));
      QCOMPARE(read_file(output),
               engine_kml(input, settings_, dir_->filePath("engine.kml"), [](const HeaderInfo&, Selections&) {}));
    }
  }

  // A file named at start-up is read once the window is on screen, so that
  // a warning about it sits over the window.
  void startUpWarningOverWindow() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // The fake dialogs call this when a message appears and store the result with it, so the test
    // can tell later whether the window was visible at that moment.
    dialogs.window_shown = [&w] { return w.isVisible(); };
    w.choose_csv_when_shown(fixture("empty.csv"));
    // Gives anything already queued the chance to run while the window is still hidden. A file
    // read too early would bring up its warning here.
    QCoreApplication::processEvents();
    QVERIFY(dialogs.messages.empty());
    w.show();
    QTRY_COMPARE(dialogs.messages.size(), std::size_t{1});
    QVERIFY(dialogs.messages[0].window_shown);
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::warning);
  }

#ifdef GRIDPIN_WINDOW
  // At a scale factor that makes the window taller than the screen it still
  // fits, scrolling its layout; where it fits it keeps the layout's size.
  void fitsTheScreen_data() {
    // Whether the layout fits depends on the screen height divided by the scale: 1080 / 2 = 540
    // leaves room for 480 and a title bar, while 768 / 2 = 384 does not. That row has an empty
    // size and is checked against the screen instead.
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("screen");  // in pixels
    QTest::addColumn<QSize>("window");  // in the layout's pixels; empty: smaller than the screen
    QTest::newRow("1x, laptop") << 1.0 << QSize(1366, 768) << QSize(441, 480);
    QTest::newRow("1.5x, full HD") << 1.5 << QSize(1920, 1080) << QSize(441, 480);
    QTest::newRow("2x, full HD") << 2.0 << QSize(1920, 1080) << QSize(441, 480);
    QTest::newRow("2x, laptop") << 2.0 << QSize(1366, 768) << QSize();
  }
  void fitsTheScreen() {
    QFETCH(double, scale);
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    const QString config = dir_->filePath("screen.json");
    write_file(config, QString(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1, "height": %2,)"
                               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
    // The real program is started as a process of its own, because Qt reads the platform and the
    // scale factor when the application object is created, and this test's application already
    // exists.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("QT_SCALE_FACTOR", QString::number(scale));
    program.setProcessEnvironment(env);
    const QString shot = dir_->filePath("shot.png");
    program.start(GRIDPIN_WINDOW, {"--screenshot", shot, fixture("track.csv")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QImage image(shot);
    QVERIFY(!image.isNull());
    // The picture is in screen pixels and is brought back to the layout's: at scale 2, 882 x 960
    // becomes 441 x 480.
    const QSize drawn = image.size() / scale;
    if (!window.isEmpty()) {
      QCOMPARE(drawn, window);
      return;
    }
    // With room for a title bar above it.
    const QSize room = screen / scale;
    QVERIFY2(drawn.height() + 30 <= room.height() && drawn.width() <= room.width(),
             qPrintable(QString("%1x%2").arg(drawn.width()).arg(drawn.height())));
    QVERIFY(drawn.width() >= 441);
  }
#endif

  void cancelKeepsOldOutput() {
    // A log large enough for several progress reports; reading stops past
    // the first until the test has pressed Cancel.
    const QByteArray log = big_log("track.csv");
    const QString input = dir_->filePath("big.csv");
    const QString output = dir_->filePath("big.kml");
    write_file(input, log);
    write_file(output, "an earlier output");
    const QStringList files_before = files_in_dir();

    Gate gate;
    DiskFileSystem disk;
    GatedFileSystem gated(disk, std::size_t{3} << 19, gate);
    FakeDialogs dialogs;
    WindowOptions o = options();
    o.fso = &gated;
    MainWindow w(dialogs, o);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(input);
    QTest::mouseClick(w.type_both, Qt::LeftButton);

    // Both values are collected inside the timer's handler and checked after the click has
    // returned. Their initial values fail the checks, so a progress dialog that never appeared is
    // noticed.
    bool blocked = false;
    int percent = -1;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(top);
        if (!progress || !progress->isVisible() || progress->value() <= 0) continue;
        // The window takes no input while the run reads its choices.
        QTest::mouseClick(w.type_point, Qt::LeftButton);
        blocked = w.type_both->isChecked() && !w.type_point->isChecked();
        // Read before Cancel is pressed, since cancelling resets a QProgressDialog and its value
        // with it.
        percent = progress->value();
        progress->findChild<QPushButton*>()->click();
        // Opened after Cancel, so the run goes on reading only when it has already been told to
        // stop. The other way round it could finish first.
        gate.open();
        user.stop();
        return;
      }
    });
    user.start();
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    gate.open();

    QVERIFY(blocked);
    // Reading was held at half of the log, so the progress shown must lie strictly between the
    // start and the end.
    QVERIFY2(percent > 0 && percent < 100, qPrintable(QString::number(percent)));
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(q(dialogs.messages[0].text), QString("Conversion cancelled"));
    QCOMPARE(dialogs.messages[0].icon, Dialogs::Icon::information);
    QCOMPARE(read_file(output), QByteArray("an earlier output"));
    QCOMPARE(files_in_dir(), files_before);
  }
};

// QTEST_MAIN supplies main with a QApplication, which the widgets need. The moc output is included
// after it because a class with Q_OBJECT that is declared in a .cpp file has its generated code
// compiled in that same file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
