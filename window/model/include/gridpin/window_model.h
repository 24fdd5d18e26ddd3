#pragma once
// Everything the window decides that is not drawing, with no window toolkit:
// what its lists hold and which entries are chosen after a header is read,
// the handlers of its controls, how typed text in a box settles, the
// Selections a Convert builds, the run on a worker thread, and what the
// boxes after it say. A window (Qt, Win32) draws this state, passes the
// user's actions on under the handlers' names, and shows it again where
// the model says it changed; the model reaches back only through the
// Dialogs it is given and the WindowView the window is.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gridpin/background_run.h"
#include "gridpin/dialogs.h"
#include "gridpin/file_system.h"
#include "gridpin/first_records.h"
#include "gridpin/preferences.h"
#include "gridpin/state.h"

namespace gridpin {

struct WindowOptions {
  /// The text-file facility; not owned. Null: the model's own disk files.
  TextFileSystem* fso = nullptr;
  /// Empty: the first settings file find_settings_file finds.
  std::string settings_path;
  /// A conversion that lasts longer than this gets a progress dialog.
  std::chrono::milliseconds progress_delay{500};
  /// What the window remembers from one run to the next; not owned. Null:
  /// it remembers nothing.
  Preferences* preferences = nullptr;
};

/// How many recent files the window keeps.
inline constexpr std::size_t recent_count = 8;

/// The drop-down boxes that hold a choice: the five column lists and the
/// width list.
enum class Box { LAT_COL, LON_COL, ELEV_COL, NAME_COL, ICON_COL, LINE_WID };
inline constexpr std::array<Box, 5> column_boxes = {Box::LAT_COL, Box::LON_COL, Box::ELEV_COL, Box::NAME_COL,
                                                    Box::ICON_COL};
inline constexpr std::array<Box, 6> choice_boxes = {Box::LAT_COL,  Box::LON_COL,  Box::ELEV_COL,
                                                    Box::NAME_COL, Box::ICON_COL, Box::LINE_WID};

/// The controls whose enabled state follows the output type.
enum class Control { opt_tess, ICON_COL, Label6, LINE_COL, LINE_WID, Label7, Label8 };

/// What a change touched, for the window to show again.
namespace part {
inline constexpr unsigned path = 1 << 0;  // the path box's text and tooltip, the caption
inline constexpr unsigned lists = 1 << 1;  // the entries of the column lists and of FIELDS
inline constexpr unsigned boxes = 1 << 2;  // each box's chosen entry and its text
inline constexpr unsigned fields = 1 << 3;  // which FIELDS entries are selected; none is current
inline constexpr unsigned type = 1 << 4;  // the output type, opt_tess and the enabled states
inline constexpr unsigned colour = 1 << 5;  // the line colour's text and background
inline constexpr unsigned form = 1 << 6;  // the output's form, KMZ and time stamps, the HDOP limit, the interval
inline constexpr unsigned look = 1 << 7;  // the drawing of the track and the first rows
inline constexpr unsigned note = 1 << 8;  // the note beside Follow ground
inline constexpr unsigned recent = 1 << 9;  // the recent files
inline constexpr unsigned all = (1 << 10) - 1;
}  // namespace part

/// What the model needs of the window that draws it.
class WindowView {
 public:
  virtual ~WindowView() = default;
  /// Shows the model's state of `parts` (part::...) again.
  virtual void redraw(unsigned parts) = 0;
  /// Returns once `run` has ended. The window takes no input meanwhile but
  /// still answers, so that closing it can cancel the run; once the run
  /// lasts longer than its progress_delay() it shows a progress dialog of
  /// its label() and percent() whose Cancel calls cancel().
  virtual void wait(BackgroundRun& run) = 0;
  /// Closes the window, once a conversion cancelled for the close has ended.
  virtual void close_window() = 0;
};

class WindowModel {
 public:
  /// `dialogs` and `view` must outlive the model. The window calls
  /// Form_Load once its controls are there, before anything else.
  WindowModel(Dialogs& dialogs, WindowView& view, WindowOptions options = {});
  ~WindowModel();

  /// Start-up: the settings read, the help text, the lists empty, the line
  /// colour and the widths, the points type.
  void Form_Load();

  // What the window shows.
  /// The path box's text: empty before a file is chosen, when the box
  /// shows prompt_text as its placeholder.
  const std::string& path_text() const { return path_text_; }
  /// The path box's tooltip: the chosen file's path.
  const std::string& path_tooltip() const { return path_tooltip_; }
  std::string caption() const;
  /// The header's field names: the entries of FIELDS and of the column
  /// lists, in header order.
  const std::vector<std::string>& fields() const { return header_.header; }
  position_t entry_count(Box box) const;
  std::string_view entry(Box box, position_t i) const;
  /// The chosen entry, -1 for none, and the text the box shows.
  position_t index(Box box) const { return boxes_[slot(box)].index; }
  const std::string& text(Box box) const { return boxes_[slot(box)].text; }
  const std::vector<bool>& described() const { return described_; }
  OutputType type() const { return type_; }
  bool opt_tess() const { return opt_tess_; }
  bool enabled(Control control) const;
  /// The path's colour as a KML colour string, and as a screen colour.
  const std::string& line_color() const { return line_color_; }
  std::int32_t line_colour_screen() const;
  std::int16_t line_width() const { return line_width_; }
  KmlForm kml_form() const { return kml_form_; }
  bool time_stamps() const { return time_stamps_; }
  bool kmz() const { return kmz_; }
  /// Trips, colours, facts and simplification of the path; they start as
  /// setup.ini gives them.
  const TrackChoices& track() const { return track_; }
  /// Time stamps exist only in the KML 2.2 document.
  bool time_stamps_available() const { return kml_form_ == KmlForm::kml22; }
  /// What the output-form button says: "Output: KML 2.2, time stamps, KMZ".
  std::string output_choice() const;
  /// The precision limit and the point-of-interest interval of the next
  /// run; they start as the settings give them.
  std::int16_t hdop_max() const { return hdop_max_; }
  std::int16_t poi_interval() const { return poi_interval_; }
  /// What the output menu's entries for them say.
  std::string hdop_choice() const;
  std::string interval_choice() const;
  /// follow_ground_note while it applies (Follow ground ticked, an
  /// elevation chosen, a path written), else empty.
  std::string_view follow_ground() const;
  /// The drawing of the first records' positions with the chosen columns,
  /// and their values.
  const TrackSketch& sketch() const { return sketch_; }
  const std::vector<std::vector<std::string>>& rows() const { return rows_; }
  /// The files chosen last, most recent first.
  const std::vector<std::string>& recent_files() const { return recent_; }
  /// Files dropped together, converted one after another by Convert; empty
  /// when one file is chosen.
  const std::vector<std::string>& batch() const { return batch_; }
  Preferences* preferences() const { return options_.preferences; }
  bool running() const { return run_ != nullptr; }
  const HeaderInfo& header() const { return header_; }
  const Settings& settings() const { return settings_; }
  /// The user's choices as the model holds them now.
  Selections selections() const;

  // What the user does.
  void browse_csv_Click();
  /// Makes `path` the chosen CSV file: its header analysed, the lists
  /// filled and the recognised columns chosen. False when the header could
  /// not be read (the user has been told why).
  bool choose_csv(const std::string& path);
  /// The path box's text as the user edits it, read once confirmed.
  void edit_path(std::string text) { path_text_ = std::move(text); }
  /// The user is done with the path box: a path not read yet is read.
  /// `again`: read even one whose reading failed (Return, say once the
  /// file has been made).
  void confirm_typed_path(bool again);
  /// A box's text as the user edits it; it counts once settled.
  void edit(Box box, std::string text);
  /// An entry selected (-1: none), by the arrow keys or the program: the
  /// box shows it.
  void select(Box box, position_t index);
  /// An entry chosen from the drop-down (a click, or Enter): select, then
  /// the box's handler (ICON_COL_Click, LINE_WID_Click).
  void pick(Box box, position_t index);
  /// What a box shows is what is converted: typed text that names an entry
  /// (in any letter case) picks it, an emptied column box means none, and
  /// anything else is not taken, the box showing its choice again.
  void settle(Box box);
  void settle_boxes();
  /// Entry j of FIELDS selected or cleared on its own.
  void set_described(position_t j, bool selected);
  /// `Button`: 1 left, 2 right, 4 middle; the right button inverts the
  /// description list.
  void FIELDS_MouseUp(int Button);
  void ICON_COL_Click();
  void LINE_WID_Click();
  void LINE_COL_DropDown();
  /// The colour picker, started on `InitColor` (a screen colour, or 0 for
  /// black) with 16 black custom colours. Returns the chosen screen colour,
  /// or -1 when the user cancelled.
  std::int32_t ShowColorDialog(bool bFullOpen, std::int32_t InitColor);
  void type_point_Click();
  void type_line_Click();
  void type_both_Click();
  void set_opt_tess(bool ticked);
  void set_kml_form(KmlForm form);
  void set_time_stamps(bool on);
  void set_kmz(bool on);
  void set_hdop_max(std::int16_t limit);
  void set_poi_interval(std::int16_t interval);
  /// Asks for the precision limit, or the interval, in a box.
  void choose_hdop_max();
  void choose_poi_interval();
  /// Files dropped together, or a folder of them: one is chosen as the
  /// browse button chooses it; several are read by their first, and
  /// Convert converts each whose header is the same, with the same choices.
  void choose_files(const std::vector<std::string>& paths);
  /// Recent file i chosen again.
  void choose_recent(std::size_t i);
  /// F1, and the About box.
  void show_keys();
  void show_about();
  void set_track(const TrackChoices& track);
  void Command1_Click();
  /// The user closes the window: true when it may close now. During a run
  /// the user is asked whether to cancel it; cancelled, the window closes
  /// once the run has ended (WindowView::close_window).
  bool close_requested();

 private:
  struct BoxState {
    position_t index = no_position;
    std::string text;
  };
  static std::size_t slot(Box box) { return static_cast<std::size_t>(box); }
  void set_index(Box box, position_t index);
  std::string shown_text(Box box) const;
  position_t find_entry(Box box, std::string_view typed) const;
  void set_type(OutputType type);
  bool load(const std::string& path);
  void look_again();
  void remember(const std::string& key, const std::string& value);
  void remember_recent(const std::string& path);
  bool header_still_read(const std::string& path);
  bool offer_kmz(Selections& chosen);
  RunReport run(const Selections& chosen, const std::string& label = {});
  void convert_batch(Selections chosen);
  void show_report(const RunReport& report, const Selections& chosen);
  void show_finished(const RunReport& report, const Selections& chosen);
  void open_written(const std::string& target, bool is_file);

  Dialogs& dialogs_;
  WindowView& view_;
  WindowOptions options_;
  std::unique_ptr<TextFileSystem> own_fso_;
  TextFileSystem* fso_ = nullptr;
  Settings settings_;
  HeaderInfo header_;

  std::string path_text_;
  std::string path_tooltip_;
  std::string chosen_name_;  // the caption's file name
  // The path whose header was read last, and whether it could be.
  std::string analysed_path_;
  bool analysed_ok_ = false;
  std::array<BoxState, 6> boxes_;
  std::vector<bool> described_;
  OutputType type_ = OutputType::points;
  bool opt_tess_ = false;
  std::string global_paddle_;
  std::string icon_file_;  // the picked icon's path, for a KMZ archive
  std::string line_color_;
  std::int16_t line_width_ = 1;
  KmlForm kml_form_ = KmlForm::kml20;
  bool time_stamps_ = true;
  bool kmz_ = false;
  TrackChoices track_;
  std::string time_fields_;
  int time_zone_ = 0;
  std::int16_t hdop_max_ = 10;
  std::int16_t poi_interval_ = 1;
  // What a run reads: the settings with the window's limit and interval.
  Settings run_settings_;
  TrackSketch sketch_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> recent_;
  std::vector<std::string> batch_;

  // A conversion under way, and whether the window closes once it ends.
  BackgroundRun* run_ = nullptr;
  bool close_when_stopped_ = false;
};

}  // namespace gridpin
