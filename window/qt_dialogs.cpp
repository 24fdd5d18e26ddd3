#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "dialogs.h"

namespace gridpin {

namespace {

// "Description|*.ext" becomes Qt's "Description (*.ext)".
QString qt_filter(const QString& filter) {
  if (qsizetype bar = filter.indexOf('|'); bar >= 0) return filter.left(bar) + " (" + filter.mid(bar + 1) + ")";
  return filter;
}

void prepare(QMessageBox& box, const QString& text, const QString& title, Dialogs::Icon icon) {
  box.setIcon(icon == Dialogs::Icon::information ? QMessageBox::Information
              : icon == Dialogs::Icon::warning   ? QMessageBox::Warning
                                                 : QMessageBox::NoIcon);
  if (!title.isEmpty()) box.setWindowTitle(title);
  QString shown = text;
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

QString QtDialogs::open_file(QWidget* owner, const QString& filter, const QString& initial_folder,
                             const QString& initial_name) {
  // The icon folder is a Windows one; where it does not exist the dialog
  // opens where it would on its own.
  QString start = QDir(initial_folder).exists() ? initial_folder : QString();
  if (!initial_name.isEmpty()) start = start.isEmpty() ? initial_name : start + "/" + initial_name;
  return QFileDialog::getOpenFileName(owner, QString(), start, qt_filter(filter));
}

QString QtDialogs::save_file(QWidget* owner, const QString& filter, const QString& initial_path) {
  return QFileDialog::getSaveFileName(owner, QString(), initial_path, qt_filter(filter));
}

std::int32_t QtDialogs::choose_colour(QWidget* owner, bool full_open, std::int32_t initial,
                                      const std::array<std::int32_t, 16>& custom) {
  // Qt keeps custom colours for the whole program; every opening starts from
  // the ones given instead.
  for (int i = 0; i < QColorDialog::customCount() && i < static_cast<int>(custom.size()); ++i)
    QColorDialog::setCustomColor(i, screen_colour_to_qcolor(custom[static_cast<std::size_t>(i)]));
  QColorDialog dialog(owner);
  // Qt's picker always shows its custom colours, so full_open asks for
  // nothing more here.
  (void)full_open;
  if (initial != -1) dialog.setCurrentColor(screen_colour_to_qcolor(initial));
  if (dialog.exec() != QDialog::Accepted) return -1;
  return qcolor_to_screen_colour(dialog.selectedColor());
}

void QtDialogs::message(QWidget* owner, const QString& text, const QString& title, Icon icon) {
  QMessageBox box(owner);
  prepare(box, text, title, icon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

int QtDialogs::ask(QWidget* owner, const QString& text, const QString& title, Icon icon, const QStringList& buttons) {
  QMessageBox box(owner);
  prepare(box, text, title, icon);
  std::vector<QPushButton*> added;
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    // Roles decide the order Qt lays the buttons out in; the last, the
    // answer that changes nothing, takes the place of OK.
    const bool last = i + 1 == buttons.size();
    added.push_back(box.addButton(buttons[i], last ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
  }
  box.setDefaultButton(added.back());
  box.setEscapeButton(added.back());
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i)
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  return static_cast<int>(added.size()) - 1;
}

bool QtDialogs::open_path(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace gridpin
