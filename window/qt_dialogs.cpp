#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "dialogs.h"
#include "look.h"

namespace gridpin {

namespace {

// "Description|*.ext" becomes Qt's "Description (*.ext)".
QString qt_filter(const std::string& filter) {
  const QString f = qtext(filter);
  if (qsizetype bar = f.indexOf('|'); bar >= 0) return f.left(bar) + " (" + f.mid(bar + 1) + ")";
  return f;
}

// The window the dialog belongs to: the one in front, or the program's
// main window when none is yet (a warning about the file named at start-up
// comes before the window is activated), so that the dialog is centred
// over it.
QWidget* owner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->inherits("gridpin::MainWindow")) return top;
  return nullptr;
}

void prepare(QMessageBox& box, const std::string& text, const std::string& title, Dialogs::Icon icon) {
  box.setIcon(icon == Dialogs::Icon::information ? QMessageBox::Information
              : icon == Dialogs::Icon::warning   ? QMessageBox::Warning
                                                 : QMessageBox::NoIcon);
  if (!title.empty()) box.setWindowTitle(qtext(title));
  QString shown = qtext(text);
  shown.replace("\r\n", "\n");
  box.setText(shown);
}

}  // namespace

QColor screen_colour_to_qcolor(std::int32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

std::int32_t qcolor_to_screen_colour(const QColor& colour) {
  return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

std::string QtDialogs::open_file(const std::string& filter, const std::string& initial_folder,
                                 const std::string& initial_name) {
  // The icon folder is a Windows one; where it does not exist the dialog
  // opens where it would on its own.
  const QString folder = qtext(initial_folder);
  QString start = !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
  if (!initial_name.empty()) start = start.isEmpty() ? qtext(initial_name) : start + "/" + qtext(initial_name);
  return utf8(QFileDialog::getOpenFileName(owner(), QString(), start, qt_filter(filter)));
}

std::string QtDialogs::save_file(const std::string& filter, const std::string& initial_path) {
  return utf8(QFileDialog::getSaveFileName(owner(), QString(), qtext(initial_path), qt_filter(filter)));
}

std::int32_t QtDialogs::choose_colour(bool full_open, std::int32_t initial,
                                      const std::array<std::int32_t, 16>& custom) {
  // Qt keeps custom colours for the whole program; every opening starts from
  // the ones given instead.
  for (int i = 0; i < QColorDialog::customCount() && i < static_cast<int>(custom.size()); ++i)
    QColorDialog::setCustomColor(i, screen_colour_to_qcolor(custom[static_cast<std::size_t>(i)]));
  QColorDialog dialog(owner());
  // Qt's picker always shows its custom colours, so full_open asks for
  // nothing more here.
  (void)full_open;
  if (initial != -1) dialog.setCurrentColor(screen_colour_to_qcolor(initial));
  if (dialog.exec() != QDialog::Accepted) return -1;
  return qcolor_to_screen_colour(dialog.selectedColor());
}

void QtDialogs::message(const std::string& text, const std::string& title, Icon icon) {
  QMessageBox box(owner());
  prepare(box, text, title, icon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

int QtDialogs::ask(const std::string& text, const std::string& title, Icon icon,
                   const std::vector<std::string>& buttons) {
  return ask_with_sketch(text, title, icon, buttons, TrackSketch());
}

int QtDialogs::ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                               const std::vector<std::string>& buttons, const TrackSketch& sketch) {
  QMessageBox box(owner());
  prepare(box, text, title, icon);
  if (!sketch.empty()) box.setIconPixmap(sketch_picture(sketch, QSize(180, 180)));
  std::vector<QPushButton*> added;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Roles decide the order Qt lays the buttons out in; the last, the
    // answer that changes nothing, takes the place of OK.
    const bool last = i + 1 == buttons.size();
    added.push_back(box.addButton(qtext(buttons[i]), last ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
  }
  box.setDefaultButton(added.back());
  box.setEscapeButton(added.back());
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i)
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  return static_cast<int>(added.size()) - 1;
}

std::optional<int> QtDialogs::ask_number(const std::string& text, const std::string& title, int value, int lowest,
                                         int highest) {
  bool ok = false;
  const int chosen = QInputDialog::getInt(owner(), qtext(title), qtext(text), value, lowest, highest, 1, &ok);
  if (!ok) return std::nullopt;
  return chosen;
}

bool QtDialogs::open_path(const std::string& path) {
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(qtext(path)));
  // QDesktopServices only says whether the opener started. An opener that
  // finds no program, or a program that cannot open the file, ends at
  // once with a failure; one still running after a moment has handed the
  // file on, or is the program itself, and is left to run.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({qtext(path)});
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start();
  if (!process->waitForStarted(5000)) {
    delete process;
    return false;
  }
  if (process->waitForFinished(3000)) {
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
  }
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  return true;
}

}  // namespace gridpin
