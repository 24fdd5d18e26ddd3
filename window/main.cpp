// gridpin: the window. `gridpin [FILE]` starts with FILE chosen, so that the
// desktop can open CSV files with it.

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs.h"
#include "gridpin/temporary_files.h"
#include "gridpin/version.h"
#include "main_window.h"
#include "qt_preferences.h"

namespace {

// Over ssh, in a container or a CI job there is no display; the user is
// told what works there instead of meeting Qt's plugin list and an abort.
constexpr char no_display[] =
    "gridpin needs a graphical session; to convert from the command line use gridpin-convert FILE.csv\n";

// What Qt says while it opens the display is held back until the display
// is open: on success it is printed as Qt would have printed it, on failure
// only the line above (and, when a display was named, why that one could
// not be opened) is.
QStringList held_messages;
QString first_reason;

void hold_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    if (first_reason.isEmpty()) first_reason = text;
    held_messages.append(qFormatLogMessage(type, context, text));
    return;
  }
  // Qt calls this when no platform plugin could be started, and would
  // abort as soon as it returns.
  std::fputs(no_display, stderr);
  const bool named = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                     !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (named && !first_reason.isEmpty()) std::fprintf(stderr, "gridpin: %s\n", qPrintable(first_reason));
  std::fflush(stderr);
  std::_Exit(1);
}

struct Options {
  QCommandLineOption version{{"v", "V", "version"}, "Displays version information."};
  // Renders the window into a PNG file and ends, for the documentation.
  QCommandLineOption screenshot{"screenshot", "", "PNG"};

  void add_to(QCommandLineParser& parser) {
    parser.setApplicationDescription("Converts a CSV file of positions into a KML document for Google Earth.");
    parser.addHelpOption();
    parser.addOption(version);
    parser.addPositionalArgument("FILE", "the CSV file to start with", "[FILE]");
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
  }
};

// --help and --version say nothing about the window, so they are answered
// before any display is opened, and answer where there is none.
bool asks_help_or_version(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) return false;
    for (const char* option : {"-h", "--help", "-v", "-V", "--version"})
      if (std::strcmp(arg, option) == 0) return true;
  }
  return false;
}

int answer_help_or_version(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  Options options;
  options.add_to(parser);
  parser.process(app);  // ends the program after help or a wrong option
  if (parser.isSet(options.version)) parser.showVersion();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName("gridpin");
  QApplication::setApplicationVersion(GRIDPIN_VERSION);
  if (asks_help_or_version(argc, argv)) return answer_help_or_version(argc, argv);

  const QtMessageHandler previous_handler = qInstallMessageHandler(hold_message);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous_handler);
  for (const QString& message : std::as_const(held_messages)) std::fprintf(stderr, "%s\n", qPrintable(message));
  held_messages.clear();

  // Closing the session or a kill must not leave a half-written KML file.
  gridpin::remove_temporaries_on_signals();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/gridpin-%1.png").arg(size));
  QApplication::setWindowIcon(icon);

  QCommandLineParser parser;
  Options options;
  options.add_to(parser);
  parser.process(app);
  if (parser.isSet(options.version)) parser.showVersion();
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fprintf(stderr, "gridpin: one FILE at most\n");
    return 2;
  }

  gridpin::QtDialogs dialogs;
  // The window remembers the user's choices from one run to the next; a
  // screenshot for the documentation shows it as it starts the first time.
  gridpin::QtPreferences preferences;
  gridpin::WindowOptions window_options;
  if (!parser.isSet(options.screenshot)) window_options.preferences = &preferences;
  gridpin::MainWindow window(dialogs, window_options);
  window.show();
  if (!files.isEmpty()) {
    const QString path = QFileInfo(files.front()).absoluteFilePath();
    // On screen the file is read once the window is there, so that a
    // warning about it sits over the window; a screenshot shows it read.
    if (parser.isSet(options.screenshot))
      window.choose_csv(path);
    else
      window.choose_csv_when_shown(path);
  }

  if (parser.isSet(options.screenshot)) {
    QApplication::processEvents();
    if (!window.grab().save(parser.value(options.screenshot))) {
      std::fprintf(stderr, "gridpin: cannot write %s\n", qPrintable(parser.value(options.screenshot)));
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
