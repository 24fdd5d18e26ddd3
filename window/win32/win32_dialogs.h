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
  bool open_path(const std::string& path) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace gridpin
