// The window's second round, driven offscreen as a user would: one box per
// event, the path box's placeholder, wide headers, every option by
// keyboard, the look at the file, what it remembers, several files at
// once, a window that grows.

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs.h"
#include "fake_dialogs.h"
#include "gridpin/window_texts.h"
#include "look.h"
#include "main_window.h"
#include "output_options.h"
#include "qt_preferences.h"

using namespace gridpin;
using test::FakeDialogs;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Keys to whatever has the focus, as a keyboard sends them.
void keys(const QString& sequence) { QTest::keySequence(QApplication::focusWidget(), QKeySequence(sequence)); }

// Once a menu pops up (its own event loop runs meanwhile), the keys a user
// presses in it.
void in_the_menu(QObject* context, QStringList keys_then) {
  auto* poll = new QTimer(context);
  QObject::connect(poll, &QTimer::timeout, context, [poll, keys_then] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    for (const QString& key : keys_then) QTest::keySequence(menu, QKeySequence(key));
  });
  poll->start(20);
}

}  // namespace

class LookAndKeysTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  QString fixture(const QString& name, const QString& as = {}) {
    const QString copy = dir_->filePath(as.isEmpty() ? name : as);
    QFile::remove(copy);
    QDir().mkpath(QFileInfo(copy).absolutePath());
    if (!QFile::copy(QString(GRIDPIN_WINDOW_TEST_DATA) + "/" + name, copy)) qFatal("no fixture %s", qPrintable(name));
    return copy;
  }
  WindowOptions options(Preferences* preferences = nullptr) const {
    WindowOptions o;
    o.settings_path = dir_->filePath("setup.ini").toStdString();
    o.preferences = preferences;
    return o;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    write_file(dir_->filePath("setup.ini"), "HDOP_MAX=5\n");
  }

  // A typed path and Enter that bring up a box bring up that one box: the
  // Enter does not go on to Convert once the box has closed.
  void oneBoxPerEvent_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("box");
    QTest::newRow("a missing file") << false << QByteArray() << "Cannot open";
    QTest::newRow("a file without a header") << true << QByteArray() << "no header line";
    QTest::newRow("coordinates not recognised") << true << QByteArray("Pos A,Pos B\r\n52.1N,4.3E\r\n") << "Pos A";
  }
  void oneBoxPerEvent() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, csv);
    QFETCH(QString, box);
    const QString path = dir_->filePath("typed.csv");
    if (exists) write_file(path, csv);
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    // A box up takes the focus from the window, as a real one does.
    dialogs.window_shown = [] {
      if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
      return true;
    };
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.Text1, Qt::LeftButton);
    QTest::keyClicks(w.Text1, path);
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QVERIFY2(q(dialogs.messages[0].text).contains(box), dialogs.messages[0].text.c_str());
  }

  // The prompt is a placeholder: a click in the fresh box and typing give
  // the typed path alone.
  void thePromptIsNoPartOfThePath() {
    const QString path = fixture("places.csv");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::mouseClick(w.Text1, Qt::LeftButton, Qt::NoModifier, QPoint(w.Text1->width() / 2, w.Text1->height() / 2));
    QTest::keyClicks(w.Text1, path);
    QTest::keyClick(w.Text1, Qt::Key_Return);
    QCOMPARE(w.Text1->text(), path);
    QCOMPARE(w.FIELDS->count(), 4);
    QVERIFY(dialogs.messages.empty());
  }

  // A wide header fills and selects the lists in one step each.
  void aWideHeader() {
    QByteArray header = "LAT,LON";
    for (int i = 0; i < 100000; ++i) header += ",F" + QByteArray::number(i);
    QByteArray record = "52.1,4.3";
    for (int i = 0; i < 100000; ++i) record += ",v";
    const QString path = dir_->filePath("wide.csv");
    write_file(path, header + "\r\n" + record + "\r\n");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    int selection_signals = 0;
    connect(w.FIELDS->selectionModel(), &QItemSelectionModel::selectionChanged, this, [&] { ++selection_signals; });
    QVERIFY(w.choose_csv(path));
    QCOMPARE(w.FIELDS->count(), 100002);
    QCOMPARE(w.FIELDS->selectionModel()->selectedRows().size(), 100002);
    QCOMPARE(w.LAT_COL->count(), 100002);
    QCOMPARE(w.ICON_COL->count(), 100003);
    QCOMPARE(w.ICON_COL->itemText(100002), QString("<Browse>"));
    QCOMPARE(w.LAT_COL->currentText(), QString("LAT"));
    QCOMPARE(w.LON_COL->currentText(), QString("LON"));
    QCOMPARE(w.FIELDS->item(100001)->text(), QString("F99999"));
    QCOMPARE(selection_signals, 1);
    QCOMPARE(w.selections().FIELDS, std::vector<bool>(100002, true));
    // The right click inverts it in one step too.
    w.FIELDS_MouseUp(2);
    QCOMPARE(w.FIELDS->selectionModel()->selectedRows().size(), 0);
    QCOMPARE(selection_signals, 2);
  }

  // Every option by keyboard: the output's form has Alt+U and opens with
  // Return; the help can be read but not typed over, and is no stop.
  void everyOptionByKeyboard() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.output_options->text().startsWith("O&utput"));
    QVERIFY(w.Text2->isReadOnly());
    QCOMPARE(w.Text2->focusPolicy(), Qt::NoFocus);
    QCOMPARE(w.panel->tabBar()->focusPolicy(), Qt::NoFocus);
    const QString help = w.Text2->toPlainText();
    QTest::mouseClick(w.Text2->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.Text2->viewport(), "typed");
    QTest::keyClick(w.Text2->viewport(), Qt::Key_Return);
    QCOMPARE(w.Text2->toPlainText(), help);

    // Alt+U, then the menu: KML 2.2 by keyboard alone.
    in_the_menu(this, {"Down", "Down", "Return"});
    keys("Alt+U");
    QTRY_COMPARE(w.model().kml_form(), KmlForm::kml22);
    QCOMPARE(w.output_options->text(), QString("O&utput: KML 2.2, time stamps"));
    // The button just before Convert in the Tab order; Return on it opens
    // its menu as well, and Escape closes
    // it, changing nothing.
    QCOMPARE(QApplication::focusWidget(), w.Command1);
    keys("Shift+Tab");
    QCOMPARE(QApplication::focusWidget(), w.output_options);
    in_the_menu(this, {"Down", "Down", "Down", "Return"});
    keys("Return");
    QCOMPARE(w.output_options->text(), QString("O&utput: KML 2.2"));
    in_the_menu(this, {"Escape"});
    keys("Space");
    QCOMPARE(w.model().kml_form(), KmlForm::kml22);
    // The tabs of the panel, by their letters.
    keys("Alt+T");
    QCOMPARE(w.panel->currentWidget(), w.track);
    keys("Alt+R");
    QCOMPARE(w.panel->currentWidget(), w.first_rows);
    keys("Alt+H");
    QCOMPARE(w.panel->currentWidget(), w.Text2);
  }

  // Arrowing onto "<Browse>" opens nothing; Enter there, or a choice in the
  // dropped-down list, asks for the image.
  void browseIsChosenNotPassed() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.choose_csv(fixture("places.csv"));
    keys("Alt+I");
    QCOMPARE(QApplication::focusWidget(), w.ICON_COL);
    for (int i = 0; i < 6; ++i) keys("Down");
    QCOMPARE(w.ICON_COL->currentText(), QString("<Browse>"));
    QVERIFY(dialogs.file_requests.empty());
    keys("Up");
    keys("Down");
    QVERIFY(dialogs.file_requests.empty());
    dialogs.file_answers.push_back("/icons/pin.png");
    keys("Return");
    QCOMPARE(dialogs.file_requests.size(), std::size_t{1});
    QCOMPARE(w.ICON_COL->currentText(), QString("pin.png"));
    QVERIFY(dialogs.messages.empty());  // no Convert on the way
    // Alt+Down drops the list down, Enter chooses.
    keys("Up");
    keys("Alt+Down");
    QTRY_VERIFY(w.ICON_COL->view()->isVisible());
    QTest::keyClick(w.ICON_COL->view(), Qt::Key_End);
    QTest::keyClick(w.ICON_COL->view(), Qt::Key_Return);
    QTRY_COMPARE(dialogs.file_requests.size(), std::size_t{2});
  }

  // Ticked with an elevation chosen, Follow ground says it changes nothing.
  void followGroundSaysWhenItChangesNothing() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.choose_csv(fixture("track.csv"));
    QTest::mouseClick(w.type_line, Qt::LeftButton);
    QVERIFY(w.opt_tess->toolTip().isEmpty());
    QTest::mouseClick(w.opt_tess, Qt::LeftButton);
    QCOMPARE(w.opt_tess->toolTip(), qtext(follow_ground_note));
    QVERIFY(w.opt_tess->font().italic());
    w.ELEV_COL->setCurrentIndex(-1);
    QVERIFY(w.opt_tess->toolTip().isEmpty());
    QVERIFY(!w.opt_tess->font().italic());
  }

  // After a file is read the panel shows its track and its first rows; the
  // finished box shows the drawing of what was written.
  void aLookAtTheFile() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    QCOMPARE(w.panel->currentWidget(), w.Text2);
    w.choose_csv(fixture("track.csv"));
    QCOMPARE(w.panel->currentWidget(), w.track);
    QCOMPARE(w.track->sketch().positions, count_t{7});
    QAbstractItemModel* rows = w.first_rows->model();
    QCOMPARE(rows->rowCount(), 7);
    QCOMPARE(rows->columnCount(), 12);
    QCOMPARE(rows->headerData(4, Qt::Horizontal).toString(), QString("LATITUDE"));
    QCOMPARE(rows->data(rows->index(0, 11)).toString(), QString("Start"));
    const QPixmap picture = sketch_picture(w.track->sketch(), QSize(180, 180));
    QVERIFY(!picture.toImage().isNull());
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QCOMPARE(dialogs.sketches.back().positions, count_t{6});
  }

  // The desktop's opener is asked, and its failure heard.
  void openSaysWhenTheOpenerFails_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("opened");
    QTest::newRow("opens") << 0 << true;
    QTest::newRow("fails") << 3 << false;
  }
  void openSaysWhenTheOpenerFails() {
    QFETCH(int, status);
    QFETCH(bool, opened);
    const QString bin = dir_->filePath("bin");
    QDir().mkpath(bin);
    write_file(bin + "/xdg-open", QByteArray("#!/bin/sh\nexit ") + QByteArray::number(status) + "\n");
    QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    QtDialogs real;
    const bool result = real.open_path(fixture("places.csv").toStdString());
    qputenv("PATH", path);
    QCOMPARE(result, opened);
  }

  // What the window remembers is kept by QSettings, apart from setup.ini,
  // and the window opens where it was.
  void remembersThroughQSettings() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->filePath("config"));
    const QString ini = dir_->filePath("setup.ini");
    const QByteArray settings_before = read_file(ini);
    QSize size;
    {
      QtPreferences preferences;
      FakeDialogs dialogs;
      MainWindow w(dialogs, options(&preferences));
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.choose_csv(fixture("track.csv"));
      QTest::mouseClick(w.type_both, Qt::LeftButton);
      w.resize(600, 560);
      size = w.size();
      w.close();
    }
    QVERIFY(QFile::exists(dir_->filePath("config/gridpin/gridpin.conf")));
    QCOMPARE(read_file(ini), settings_before);
    QtPreferences preferences;
    FakeDialogs dialogs;
    MainWindow w(dialogs, options(&preferences));
    QVERIFY(w.type_both->isChecked());
    QCOMPARE(w.size(), size);
    w.browse_csv->customContextMenuRequested(QPoint(2, 2));
    QTRY_VERIFY(w.recent_menu->isVisible());
    QStringList entries;
    for (QAction* a : w.recent_menu->actions())
      if (!a->isSeparator()) entries << a->text();
    w.recent_menu->close();
    QCOMPARE(entries, (QStringList{QString::fromUtf8("Choose a CSV file\u2026"), "&1 track.csv"}));
    w.recent_menu->actions().back()->trigger();
    QCOMPARE(w.Text1->text(), dir_->filePath("track.csv"));
  }

  // Dropping several files converts each with the same choices.
  void severalFilesDropped() {
    const QString a = fixture("places.csv", "a.csv");
    const QString b = fixture("places.csv", "b.csv");
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QTRY_COMPARE(w.model().batch().size(), std::size_t{2});
    QCOMPARE(w.Text1->toolTip(), a + "\n" + b);
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    QVERIFY(QFile::exists(dir_->filePath("a.kml")) && QFile::exists(dir_->filePath("b.kml")));
    QVERIFY(q(dialogs.messages.back().text).startsWith("Converted 2 of 2 files:"));
  }

  // The window grows: the lists with it, the rest in their places.
  void theWindowGrows() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect fields = w.FIELDS->geometry(), lat = w.LAT_COL->geometry(), convert = w.Command1->geometry();
    QList<QWidget*> placed;
    for (QWidget* c : w.findChild<QWidget*>("form")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      placed << c;
    QSet<QString> touching;  // in the layout itself, by a pixel of rounding
    for (QWidget* one : placed)
      for (QWidget* other : placed)
        if (one != other && one->geometry().intersects(other->geometry()))
          touching << one->objectName() + " " + other->objectName();
    w.resize(841, 780);
    QTRY_COMPARE(w.size(), QSize(841, 780));
    QVERIFY(w.FIELDS->width() > fields.width() && w.FIELDS->height() > fields.height());
    QVERIFY(w.LAT_COL->width() > lat.width());
    QCOMPARE(w.LAT_COL->x(), lat.x());
    QVERIFY(w.Command1->y() > convert.y());
    QVERIFY(w.Command1->geometry().top() > w.FIELDS->geometry().bottom());
    QVERIFY(w.panel->geometry().bottom() < 780 && w.panel->geometry().bottom() > 700);
    QVERIFY(w.panel->geometry().right() > 800);
    // Nothing grown overlaps what it did not overlap before.
    for (QWidget* one : placed)
      for (QWidget* other : placed) {
        const QString pair = one->objectName() + " " + other->objectName();
        if (one != other && !touching.contains(pair))
          QVERIFY2(!one->geometry().intersects(other->geometry()), qPrintable(pair));
      }
    // Smaller than the layout it does not go.
    w.resize(300, 300);
    QTRY_COMPARE(w.size(), QSize(441, 480));
  }

  void keysAndClose() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    keys("F1");
    QCOMPARE(dialogs.messages.size(), std::size_t{1});
    QCOMPARE(q(dialogs.messages[0].text), qtext(keys_text()));
    keys("Ctrl+Q");
    QTRY_VERIFY(!w.isVisible());
  }

  void thePrecisionLimitFromTheMenu() {
    FakeDialogs dialogs;
    MainWindow w(dialogs, options());
    QCOMPARE(w.output_options->hdop->text(), QString::fromUtf8("Precision limit: HDOP above 5\u2026"));
    dialogs.number_answers.push_back(2);
    w.output_options->hdop->trigger();
    QTRY_COMPARE(w.model().hdop_max(), std::int16_t{2});
    QCOMPARE(w.output_options->hdop->text(), QString::fromUtf8("Precision limit: HDOP above 2\u2026"));
    dialogs.number_answers.push_back(4);
    w.output_options->interval->trigger();
    QTRY_COMPARE(w.model().poi_interval(), std::int16_t{4});
    QCOMPARE(w.output_options->interval->text(),
             QString::fromUtf8("Points of interest (Both): every 4th record\u2026"));
  }
};

QTEST_MAIN(LookAndKeysTest)
#include "look_and_keys_test.moc"
