#pragma once
// The one window on Windows, in plain Win32: the designed controls made in
// code at the layout's places, drawn from the window model. Each
// notification is passed on to the model under its handler's name; the
// model says what to show again. Texts are UTF-16 at the controls and
// UTF-8 in the model.

#include <windows.h>

#include <memory>
#include <string>

#include "gridpin/window_model.h"

namespace gridpin {

class Win32Window final : private WindowView {
 public:
  /// Control identifiers, in the order Tab takes them, each label just
  /// before the control it names.
  enum Id : int {
    id_Text1 = 100,
    id_browse_csv,
    id_Label1,
    id_LAT_COL,
    id_Label2,
    id_LON_COL,
    id_Label3,
    id_ELEV_COL,
    id_Label4,
    id_NAME_COL,
    id_Label6,
    id_ICON_COL,
    id_Label7,
    id_LINE_COL,
    id_Label8,
    id_LINE_WID,
    id_type_point,
    id_type_line,
    id_type_both,
    id_opt_tess,
    id_Label5,
    id_FIELDS,
    id_output_options,
    id_Command1,
    // In the help text's place: its pages, and the tabs that choose one.
    id_Text2,
    id_track,
    id_first_rows,
    id_panel,
  };
  /// The panel's pages, in the order of its tabs.
  enum Page : int { page_help, page_track, page_first_rows };

  /// Creates the window and its controls and runs Form_Load; shows it
  /// with `show` (SW_SHOW...), where it was last time when the model's
  /// preferences say. `dialogs` must outlive the window.
  Win32Window(Dialogs& dialogs, WindowOptions options, int show);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  HWND control(int id) const { return ::GetDlgItem(hwnd_, id); }
  /// The progress dialog while a long conversion runs, else null.
  HWND progress_window() const { return progress_; }
  const WindowModel& model() const { return *model_; }
  /// The panel's page on show.
  Page page() const;

  /// Makes `path` the chosen CSV file, as the browse button does.
  bool choose_csv(const std::string& path);
  /// choose_csv once the message loop runs, so that a warning about the
  /// file sits over the window shown.
  void choose_csv_when_shown(const std::string& path);
  /// Keyboard handling of the window's controls (Tab, mnemonics, Enter,
  /// F1, Ctrl+O, Ctrl+Q); true when `msg` was taken. The message loop
  /// calls it first.
  bool translate(MSG& msg);
  /// Runs the program's message loop until the window is closed.
  static int run_message_loop(Win32Window& window);

 private:
  // WindowView
  void redraw(unsigned parts) override;
  void wait(BackgroundRun& run) override;
  void close_window() override;

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT control_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int id);
  void create_controls();
  void lay_out();
  void place_controls();
  void place_remembered(int show);
  void remember_place();
  void on_command(int id, int code, HWND from);
  void fill_lists();
  void show_fields();
  void show_page(Page page);
  void show_output_choice();
  void output_options_menu();
  void recent_menu();
  void read_fields_selection();
  void tab_to(bool back);
  void focus_control(HWND to);
  HWND box(Box which) const;
  void set_controls_enabled(bool on);

  Dialogs& dialogs_;
  WindowOptions options_;
  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  HWND progress_ = nullptr;
  HFONT font_ = nullptr;
  HFONT italic_ = nullptr;  // Follow ground's while its note applies
  HBRUSH colour_brush_ = nullptr;
  COLORREF colour_ = 0;
  UINT dpi_ = 96;
  // The dialog font's units the layout is converted with, and the frame
  // the layout fills: the window opens at that size and is never smaller.
  int unit_x_ = 6, unit_y_ = 13;
  SIZE smallest_{0, 0};
  std::unique_ptr<WindowModel> model_;
  // While the window shows the model's state, what the controls report is
  // the model's own doing, not the user's.
  bool showing_ = false;
  // The first rows' list does not show the file's yet (show_page).
  bool rows_stale_ = false;
  // A drop-down box's list is open: its pick is the entry it closes on.
  bool dropped_ = false;
  // The control to give the focus back to when the window is active again.
  HWND focused_ = nullptr;
  std::string pending_path_;
};

}  // namespace gridpin
