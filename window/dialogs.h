#pragma once
// The modal dialogs the window opens, and the desktop it hands a written
// file to: behind this interface so that tests can answer them without a
// user and see what would be opened without opening it.

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class QWidget;

namespace gridpin {

class Dialogs {
 public:
  enum class Icon { none, information, warning };

  virtual ~Dialogs() = default;

  /// A file-open dialog owned by `owner`. `filter` is one description, a
  /// "|" and a file-name pattern ("Text Files|*.txt"). An empty folder or
  /// name leaves the dialog's own choice. Returns the picked file's full
  /// path, or an empty text when the user cancelled.
  virtual QString open_file(QWidget* owner, const QString& filter, const QString& initial_folder,
                            const QString& initial_name) = 0;

  /// A file-save dialog owned by `owner`, with `filter` as for open_file,
  /// starting on `initial_path` (a folder and a file name). Returns the
  /// chosen full path, or an empty text when the user cancelled.
  virtual QString save_file(QWidget* owner, const QString& filter, const QString& initial_path) = 0;

  /// A colour picker owned by `owner`, starting on `initial` (a screen
  /// colour: red in bits 0-7, green 8-15, blue 16-23; -1 when there is no
  /// valid one) with `custom` as its custom colours. Returns the picked
  /// screen colour, or -1 when the user cancelled.
  virtual std::int32_t choose_colour(QWidget* owner, bool full_open, std::int32_t initial,
                                     const std::array<std::int32_t, 16>& custom) = 0;

  /// A message box with one OK button. Line breaks in `text` may be CR LF.
  /// An empty title leaves the program's default title.
  virtual void message(QWidget* owner, const QString& text, const QString& title, Icon icon) = 0;

  /// A message box, as message() shows it, with the buttons captioned
  /// `buttons` (at least one; the platform decides their order on screen).
  /// The last is the default button, and closing the box or pressing
  /// Escape counts as pressing it. Returns the index in `buttons` of the
  /// button pressed.
  virtual int ask(QWidget* owner, const QString& text, const QString& title, Icon icon, const QStringList& buttons) = 0;

  /// Hands the file or folder at `path` to the desktop: a file to the
  /// program the system opens its kind with (Google Earth for .kml), a
  /// folder to the file manager. False when nothing took it.
  virtual bool open_path(const QString& path) = 0;
};

/// The real dialogs of the Qt toolkit, and the desktop through
/// QDesktopServices.
class QtDialogs final : public Dialogs {
 public:
  QString open_file(QWidget* owner, const QString& filter, const QString& initial_folder,
                    const QString& initial_name) override;
  QString save_file(QWidget* owner, const QString& filter, const QString& initial_path) override;
  std::int32_t choose_colour(QWidget* owner, bool full_open, std::int32_t initial,
                             const std::array<std::int32_t, 16>& custom) override;
  void message(QWidget* owner, const QString& text, const QString& title, Icon icon) override;
  int ask(QWidget* owner, const QString& text, const QString& title, Icon icon, const QStringList& buttons) override;
  bool open_path(const QString& path) override;
};

/// A screen colour as a Qt colour, and back.
QColor screen_colour_to_qcolor(std::int32_t colour);
std::int32_t qcolor_to_screen_colour(const QColor& colour);

}  // namespace gridpin
