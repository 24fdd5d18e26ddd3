#pragma once
// The window's dialogs on Windows: the common file dialogs, the colour
// picker, message boxes (a task dialog where the buttons have captions of
// their own) and the shell that opens a written file.

#include <windows.h>

#include "gridpin/dialogs.h"

namespace gridpin {

class Win32Dialogs final : public Dialogs {
 public:
  /// The window the dialogs belong to, centred over it.
  void set_owner(HWND owner) { owner_ = owner; }

  std::string open_file(const std::string& filter, const std::string& initial_folder,
                        const std::string& initial_name) override;
  std::string save_file(const std::string& filter, const std::string& initial_path) override;
  std::int32_t choose_colour(bool full_open, std::int32_t initial, const std::array<std::int32_t, 16>& custom) override;
  void message(const std::string& text, const std::string& title, Icon icon) override;
  int ask(const std::string& text, const std::string& title, Icon icon,
          const std::vector<std::string>& buttons) override;
  /// A box of its own: the drawing on the left, the text beside it, the
  /// buttons below.
  int ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                      const std::vector<std::string>& buttons, const TrackSketch& sketch) override;
  /// A box with the text, a number field with arrows, OK and Cancel; a
  /// number outside the bounds is not taken, and the field says so.
  std::optional<int> ask_number(const std::string& text, const std::string& title, int value, int lowest,
                                int highest) override;
  /// The program Windows opens the file's kind with, or Explorer for a
  /// folder; one that ends at once with a failure counts as not opened.
  bool open_path(const std::string& path) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace gridpin
