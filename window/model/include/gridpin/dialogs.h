#pragma once
// The modal dialogs the window opens, and the desktop it hands a written
// file to: behind this interface so that tests answer them without a user
// and see what would be opened without opening it, and so that each
// window (Qt, Win32) brings its own. Texts and paths are UTF-8; line breaks
// in texts are CR LF.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gridpin/first_records.h"

namespace gridpin {

class Dialogs {
 public:
  enum class Icon { none, information, warning };

  virtual ~Dialogs() = default;

  /// A file-open dialog over the window. `filter` is one description, a
  /// "|" and a file-name pattern ("Text Files|*.txt"). An empty folder or
  /// name leaves the dialog's own choice. Returns the picked file's full
  /// path, or an empty text when the user cancelled.
  virtual std::string open_file(const std::string& filter, const std::string& initial_folder,
                                const std::string& initial_name) = 0;

  /// A file-save dialog over the window, with `filter` as for open_file,
  /// starting on `initial_path` (a folder and a file name). Returns the
  /// chosen full path, or an empty text when the user cancelled.
  virtual std::string save_file(const std::string& filter, const std::string& initial_path) = 0;

  /// A colour picker over the window, starting on `initial` (a screen
  /// colour: red in bits 0-7, green 8-15, blue 16-23; -1 when there is no
  /// valid one) with `custom` as its custom colours, its custom part shown
  /// when `full_open`. Returns the picked screen colour, or -1 when the user
  /// cancelled.
  virtual std::int32_t choose_colour(bool full_open, std::int32_t initial,
                                     const std::array<std::int32_t, 16>& custom) = 0;

  /// A message box with one OK button. An empty title leaves the program's
  /// default title.
  virtual void message(const std::string& text, const std::string& title, Icon icon) = 0;

  /// A message box, as message() shows it, with the buttons captioned
  /// `buttons` (at least one; the platform decides their order on screen).
  /// The last is the default button, and closing the box or pressing
  /// Escape counts as pressing it. Returns the index in `buttons` of the
  /// button pressed.
  virtual int ask(const std::string& text, const std::string& title, Icon icon,
                  const std::vector<std::string>& buttons) = 0;

  /// ask(), with a drawing of a track beside the text in place of the
  /// icon. A window that cannot draw it asks without it.
  virtual int ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                              const std::vector<std::string>& buttons, const TrackSketch& sketch) {
    (void)sketch;
    return ask(text, title, icon, buttons);
  }

  /// A box asking for a whole number from `lowest` to `highest`, starting on
  /// `value`. None when the user cancelled, or the window has no such box.
  virtual std::optional<int> ask_number(const std::string& text, const std::string& title, int value, int lowest,
                                        int highest) {
    (void)text, (void)title, (void)value, (void)lowest, (void)highest;
    return std::nullopt;
  }

  /// Hands the file or folder at `path` to the desktop: a file to the
  /// program the system opens its kind with (Google Earth for .kml), a
  /// folder to the file manager. False when nothing took it, or the
  /// program that took it said it failed.
  virtual bool open_path(const std::string& path) = 0;
};

}  // namespace gridpin
