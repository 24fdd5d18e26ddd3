// gridpin: the window. `gridpin [FILE]` starts with FILE chosen, so that the
// desktop can open CSV files with it.

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cstdio>

#include "dialogs.h"
#include "gridpin/temporary_files.h"
#include "gridpin/version.h"
#include "main_window.h"
#include "qt_preferences.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing the session or a kill must not leave a half-written KML file.
  gridpin::remove_temporaries_on_signals();
  QApplication::setApplicationName("gridpin");
  QApplication::setApplicationVersion(GRIDPIN_VERSION);
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/gridpin-%1.png").arg(size));
  QApplication::setWindowIcon(icon);

  QCommandLineParser parser;
  parser.setApplicationDescription("Converts a CSV file of positions into a KML document for Google Earth.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("FILE", "the CSV file to start with", "[FILE]");
  // Renders the window into a PNG file and ends, for the documentation.
  QCommandLineOption screenshot("screenshot", "", "PNG");
  screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(screenshot);
  parser.process(app);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "gridpin: one FILE at most\n");
    return 2;
  }

  gridpin::QtDialogs dialogs;
  // The window remembers the user's choices from one run to the next; a
  // screenshot for the documentation shows it as it starts the first time.
  gridpin::QtPreferences preferences;
  gridpin::WindowOptions options;
  if (!parser.isSet(screenshot)) options.preferences = &preferences;
  gridpin::MainWindow window(dialogs, options);
  window.show();
  if (!files.isEmpty()) {
    const QString path = QFileInfo(files.front()).absoluteFilePath();
    // On screen the file is read once the window is there, so that a
    // warning about it sits over the window; a screenshot shows it read.
    if (parser.isSet(screenshot))
      window.choose_csv(path);
    else
      window.choose_csv_when_shown(path);
  }

  if (parser.isSet(screenshot)) {
    QApplication::processEvents();
    if (!window.grab().save(parser.value(screenshot))) {
      std::fprintf(stderr, "gridpin: cannot write %s\n", qPrintable(parser.value(screenshot)));
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
