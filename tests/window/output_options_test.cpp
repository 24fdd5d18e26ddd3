// The output form's button in the window: it takes no control's place,
// shows the choice before Convert, starts as setup.ini says, and the window
// then writes what gridpin-convert writes with the same options.

#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_dialogs.h"
#include "main_window.h"
#include "output_options.h"

using namespace gridpin;

namespace {

using test::FakeDialogs;

// A file that cannot be opened reads as "(no file)", which tells a missing output from an empty
// one.
QByteArray slurp(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
}

}  // namespace

class OutputOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void takesNoControlsPlace() {
    FakeDialogs dialogs;
    MainWindow w(dialogs);
    const QRect mine = w.output_options->geometry();
    QVERIFY(w.rect().contains(mine));
    // geometry() is relative to the parent, so only the window's direct children can be compared
    // with one another. The button is among them and is skipped, since it overlaps itself.
    for (QWidget* other : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (other == w.output_options) continue;
      QVERIFY2(!other->geometry().intersects(mine), qPrintable(other->objectName()));
    }
  }

  void startsFromSettingsAndConverts_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("pick");  // a menu entry to toggle, or ""
    QTest::addColumn<QString>("shown");
    // The converter is also given the row's setup.ini, so these options repeat what that file says
    // and add what was picked: in the "local times" row +02:00 stands in both, while 2.2 comes
    // from the menu.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::newRow("defaults") << QByteArray() << ""
                              << "Output: KML 2.0" << QStringList{} << "track.kml";
    QTest::newRow("2.2 from setup.ini") << QByteArray("KML_FORM=2.2\n") << ""
                                        << "Output: KML 2.2, time stamps" << QStringList{"--form", "2.2"}
                                        << "track.kml";
    QTest::newRow("2.2 picked, local times")
        << QByteArray("TIME_ZONE=+02:00\n") << "form22"
        << "Output: KML 2.2, time stamps" << QStringList{"--form", "2.2", "--time-zone", "+02:00"} << "track.kml";
    // With 2.2 the times start switched on, so triggering the entry turns them off: ", time
    // stamps" leaves the caption and the matching option is "--time none".
    QTest::newRow("times turned off") << QByteArray("KML_FORM=2.2\n") << "times"
                                      << "Output: KML 2.2" << QStringList{"--form", "2.2", "--time", "none"}
                                      << "track.kml";
    QTest::newRow("kmz from setup.ini") << QByteArray("KML_FORM=2.2\nKMZ=1\n") << ""
                                        << "Output: KML 2.2, time stamps, KMZ" << QStringList{"--form", "2.2", "--kmz"}
                                        << "track.kmz";
    QTest::newRow("trips from setup.ini")
        << QByteArray("SPLIT_GAP=2h\nCOLOUR_BY=elevation\nFACTS=1\n") << ""
        << "Output: KML 2.0, trips, colours by elevation, facts"
        << QStringList{"--split-gap", "2h", "--colour-by", "elevation", "--facts"} << "track.kml";
    QTest::newRow("a trip a day, coloured by speed, picked")
        << QByteArray("KML_FORM=2.2\n") << "each_day,colour_speed,simplify"
        << "Output: KML 2.2, time stamps, trips, colours by speed, simplified"
        << QStringList{"--form", "2.2", "--split", "day", "--colour-by", "speed", "--simplify", "5"} << "track.kml";
  }
  void startsFromSettingsAndConverts() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, pick);
    QFETCH(QString, shown);
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QTemporaryDir dir;
    const QString ini = dir.filePath("setup.ini");
    {
      // The inner block closes the file, so the settings are on disk before the window is given
      // their path.
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(settings);
    }
    const QString csv = dir.filePath("track.csv");
    QVERIFY(QFile::copy(QString(GRIDPIN_WINDOW_TEST_DATA) + "/track.csv", csv));

    FakeDialogs dialogs;
    WindowOptions options;
    options.settings_path = ini.toStdString();
    MainWindow w(dialogs, options);
    OutputOptions& o = *w.output_options;
    // An empty pick gives no entries and triggers nothing; a name the chain below does not know
    // gives null and fails the row.
    for (const QString& entry : pick.split(',', Qt::SkipEmptyParts)) {
      QAction* a = entry == "form22"         ? o.form22
                   : entry == "times"        ? o.times
                   : entry == "each_day"     ? o.each_day
                   : entry == "colour_speed" ? o.colour_speed
                   : entry == "simplify"     ? o.simplify
                                             : nullptr;
      QVERIFY2(a, qPrintable(entry));
      a->trigger();
    }
    // The caption shows no "&": it marks Alt+U.
    QCOMPARE(QString(w.output_options->text()).remove('&'), shown);
    // The answer is queued before the click: with none left the fake returns an empty path, as if
    // the user had cancelled.
    dialogs.file_answers.push_back(csv.toStdString());
    QTest::mouseClick(w.browse_csv, Qt::LeftButton);
    w.type_both->click();
    QTest::mouseClick(w.Command1, Qt::LeftButton);
    // Nothing waits here, so the closing box must have come up by the time the click returns. Its
    // text explains a failure; an empty list is handled apart because back() needs an element.
    QVERIFY2(!dialogs.messages.empty() && dialogs.messages.back().text.rfind("Finished!", 0) == 0,
             dialogs.messages.empty() ? "no box" : dialogs.messages.back().text.c_str());
    const QByteArray by_window = slurp(dir.filePath(output));
    // The converter writes to the same name. With the window's file gone, a converter that wrote
    // nothing compares as "(no file)" instead of passing on the window's bytes.
    QVERIFY(QFile::remove(dir.filePath(output)));

#ifdef GRIDPIN_CONVERT
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(GRIDPIN_CONVERT, QStringList{"--settings", ini, "--type", "both"} + args + QStringList{"track.csv"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(by_window, slurp(dir.filePath(output)));
#endif
  }
};

// The macro's main() creates the QApplication that widgets need; the .moc is included because the
// Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(OutputOptionsTest)
#include "output_options_test.moc"
