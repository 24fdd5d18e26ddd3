#include "gridpin/window_model.h"

#include "gridpin/any_case.h"
#include "gridpin/colour.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/settings.h"
#include "gridpin/typed_path.h"
#include "gridpin/window_texts.h"

namespace gridpin {

namespace {

// The widths the width list offers: entry i reads i.
constexpr position_t widths = 11;
const std::array<std::string, widths> width_entries = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

std::string text_of(std::string_view s) { return std::string(s); }

// Nothing but spaces: no path at all.
bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  return true;
}

}  // namespace

WindowModel::WindowModel(Dialogs& dialogs, WindowView& view, WindowOptions options)
    : dialogs_(dialogs), view_(view), options_(std::move(options)) {
  if (options_.fso) {
    fso_ = options_.fso;
  } else {
    own_fso_ = std::make_unique<DiskFileSystem>();
    fso_ = own_fso_.get();
  }
}

WindowModel::~WindowModel() = default;

void WindowModel::Form_Load() {
  settings_ = read_settings(*fso_, find_settings_file(*fso_, options_.settings_path, settings_places(*fso_)));
  // The colour text is mended where it is too short, so the box and the
  // path show the same colour.
  line_color_ = normalise_colour(settings_.line_color);
  line_width_ = settings_.line_width;
  time_fields_ = settings_.time_fields == "none" ? std::string() : settings_.time_fields;
  time_zone_ = settings_.time_zone;
  kml_form_ = settings_.kml_form;
  time_stamps_ = settings_.time_fields != "none";
  kmz_ = settings_.kmz;
  track_ = settings_.track;

  path_text_ = text_of(prompt_text);
  path_tooltip_.clear();
  chosen_name_.clear();
  header_ = HeaderInfo();
  described_.clear();
  for (BoxState& b : boxes_) b = BoxState();
  // A width outside the list shows no entry and is used as it is.
  if (line_width_ >= 0 && line_width_ < widths) {
    set_index(Box::LINE_WID, line_width_);
    LINE_WID_Click();
  }
  set_type(OutputType::points);
  view_.redraw(part::all);
}

std::string WindowModel::caption() const { return window_caption(chosen_name_); }

position_t WindowModel::entry_count(Box box) const {
  if (box == Box::LINE_WID) return widths;
  const auto fields = static_cast<position_t>(header_.header.size());
  // The picked-icon choice comes after the fields, so that every index
  // before it is still a field number.
  return box == Box::ICON_COL && fields > 0 ? fields + 1 : fields;
}

std::string_view WindowModel::entry(Box box, position_t i) const {
  if (i < 0 || i >= entry_count(box)) return {};
  if (box == Box::LINE_WID) return width_entries[static_cast<std::size_t>(i)];
  if (i == static_cast<position_t>(header_.header.size())) return browse_entry;
  return header_.header[static_cast<std::size_t>(i)];
}

bool WindowModel::enabled(Control control) const {
  switch (control) {
    case Control::opt_tess: return type_ != OutputType::points;
    case Control::ICON_COL:
    case Control::Label6: return type_ != OutputType::line;
    case Control::LINE_COL:
    case Control::LINE_WID:
    case Control::Label7:
    case Control::Label8: return type_ != OutputType::points;
  }
  return true;
}

std::int32_t WindowModel::line_colour_screen() const {
  std::string colour = line_color_;
  return GetOLEColour(colour);
}

std::string WindowModel::output_choice() const {
  std::string choice = kml_form_ == KmlForm::kml22 ? "Output: KML 2.2" : "Output: KML 2.0";
  if (kml_form_ == KmlForm::kml22 && time_stamps_) choice += ", time stamps";
  if (kmz_) choice += ", KMZ";
  if (track_.split_gap > 0 || track_.split_day || track_.split_distance > 0) choice += ", trips";
  switch (track_.colour_by) {
    case ColourBy::speed: choice += ", colours by speed"; break;
    case ColourBy::elevation: choice += ", colours by elevation"; break;
    case ColourBy::trip: choice += ", a colour a trip"; break;
    case ColourBy::none: break;
  }
  if (track_.facts) choice += ", facts";
  if (track_.simplify > 0) choice += ", simplified";
  return choice;
}

Selections WindowModel::selections() const {
  Selections s;
  s.Text1 = path_text_;
  s.LAT_COL = index(Box::LAT_COL);
  s.LON_COL = index(Box::LON_COL);
  s.ELEV_COL = index(Box::ELEV_COL);
  s.NAME_COL = index(Box::NAME_COL);
  s.ICON_COL = index(Box::ICON_COL);
  s.ICON_COL_browse = entry(Box::ICON_COL, index(Box::ICON_COL)) == browse_entry;
  s.FIELDS = described_;
  s.type = type_;
  s.opt_tess = opt_tess_;
  s.global_paddle = global_paddle_;
  s.line_color = line_color_;
  s.line_width = line_width_;
  s.icon_file = icon_file_;
  s.kml_form = kml_form_;
  s.kmz = kmz_;
  s.track = track_;
  s.time_fields = time_stamps_ ? time_fields_ : std::string("none");
  s.time_zone = time_zone_;
  return s;
}

void WindowModel::browse_csv_Click() {
  if (running()) return;
  const std::string path = dialogs_.open_file(text_of(csv_filter), {}, {});
  if (path.empty()) return;
  choose_csv(path);
}

bool WindowModel::choose_csv(const std::string& path) {
  if (running()) return false;
  path_text_ = path;
  path_tooltip_ = path;
  chosen_name_ = std::string(name_part(path));
  analysed_path_ = path;
  analysed_ok_ = false;
  HeaderLoad load = load_header(*fso_, path, settings_);
  // On a problem the analysis is cleared too, so nothing of the previous
  // file remains to mix with this one.
  header_ = std::move(load.info);
  for (Box box : column_boxes) boxes_[slot(box)] = BoxState();
  described_.assign(header_.header.size(), true);
  if (load.problem) {
    view_.redraw(part::path | part::lists | part::boxes | part::fields);
    dialogs_.message(*load.problem, text_of(box_title), Dialogs::Icon::warning);
    return false;
  }
  set_index(Box::LAT_COL, header_.pos_lat);
  set_index(Box::LON_COL, header_.pos_lon);
  set_index(Box::ELEV_COL, header_.pos_elev);
  set_index(Box::NAME_COL, header_.pos_name);
  set_index(Box::ICON_COL, header_.pos_icon);
  view_.redraw(part::path | part::lists | part::boxes | part::fields);
  if (header_.pos_icon != no_position) ICON_COL_Click();
  // Latitude or longitude not recognised: say what the first lines suggest.
  if (!load.hint.empty()) dialogs_.message(load.hint, text_of(box_title), Dialogs::Icon::information);
  // Lines before the header, or no header at all: said once, as the file is
  // chosen.
  if (!load.note.empty()) dialogs_.message(load.note, text_of(box_title), Dialogs::Icon::information);
  analysed_ok_ = true;
  return true;
}

void WindowModel::confirm_typed_path(bool again) {
  if (running()) return;
  const std::string typed = path_text_;
  if (typed == prompt_text || blank(typed)) return;
  // The focus leaving the box reads a path once; Return reads it again,
  // say once the file named has been made.
  if (typed == analysed_path_ && (analysed_ok_ || !again)) return;
  choose_csv(expand_typed_path(typed, home_folder(), current_folder()));
}

void WindowModel::edit(Box box, std::string text) { boxes_[slot(box)].text = std::move(text); }

void WindowModel::select(Box box, position_t index) {
  if (running()) return;
  set_index(box, index);
  view_.redraw(part::boxes);
}

void WindowModel::set_index(Box box, position_t index) {
  BoxState& b = boxes_[slot(box)];
  b.index = index >= 0 && index < entry_count(box) ? index : no_position;
  b.text = shown_text(box);
}

std::string WindowModel::shown_text(Box box) const {
  const position_t i = index(box);
  if (i < 0) return {};
  const std::string_view chosen = entry(box, i);
  // After an icon image is picked the box shows its file name.
  if (box == Box::ICON_COL && chosen == browse_entry && !global_paddle_.empty()) return global_paddle_;
  return std::string(chosen);
}

position_t WindowModel::find_entry(Box box, std::string_view typed) const {
  const position_t n = entry_count(box);
  for (position_t i = 0; i < n; ++i)
    if (entry(box, i) == typed) return i;
  for (position_t i = 0; i < n; ++i)
    if (same_in_any_case(entry(box, i), typed)) return i;
  return no_position;
}

void WindowModel::settle(Box box) {
  if (running()) return;
  BoxState& b = boxes_[slot(box)];
  if (b.text == shown_text(box)) return;
  const position_t found = b.text.empty() ? no_position : find_entry(box, b.text);
  // A width of none would be no width at all.
  if (found == no_position && (!b.text.empty() || box == Box::LINE_WID)) {
    b.text = shown_text(box);
    view_.redraw(part::boxes);
    return;
  }
  select(box, found);
  if (box == Box::ICON_COL) ICON_COL_Click();
  if (box == Box::LINE_WID) LINE_WID_Click();
}

void WindowModel::settle_boxes() {
  for (Box box : choice_boxes) settle(box);
}

void WindowModel::set_described(position_t j, bool selected) {
  if (running() || j < 0 || j >= static_cast<position_t>(described_.size())) return;
  described_[static_cast<std::size_t>(j)] = selected;
}

void WindowModel::FIELDS_MouseUp(int Button) {
  if (running() || Button != 2) return;
  for (std::size_t j = 0; j < described_.size(); ++j) described_[j] = !described_[j];
  view_.redraw(part::fields);
}

void WindowModel::ICON_COL_Click() {
  if (running()) return;
  // The entry picked, not the box's text, which shows a picked file's name.
  if (entry(Box::ICON_COL, index(Box::ICON_COL)) != browse_entry) return;
  global_paddle_.clear();
  icon_file_.clear();
  const std::string path = dialogs_.open_file(text_of(icon_filter), text_of(icon_folder), {});
  if (!path.empty()) {
    global_paddle_ = getFileName(path);
    icon_file_ = path;
  }
  boxes_[slot(Box::ICON_COL)].text = shown_text(Box::ICON_COL);
  view_.redraw(part::boxes);
}

void WindowModel::LINE_WID_Click() {
  if (running() || index(Box::LINE_WID) < 0) return;
  line_width_ = static_cast<std::int16_t>(index(Box::LINE_WID));
}

void WindowModel::LINE_COL_DropDown() {
  if (running()) return;
  // The picker starts on pure red whatever the colour is now.
  const std::int32_t colour = ShowColorDialog(true, 255);
  if (colour == -1) return;
  line_color_ = GetGoogleColour(colour);
  view_.redraw(part::colour);
}

std::int32_t WindowModel::ShowColorDialog(bool bFullOpen, std::int32_t InitColor) {
  const std::array<std::int32_t, 16> custom{};
  std::int32_t initial = 0;
  if (InitColor != 0) {
    // There are no system colours here: a plain screen colour translates to
    // itself, anything with bits above the blue byte cannot be translated.
    initial = (InitColor & ~0xFFFFFF) == 0 ? InitColor : -1;
  }
  return dialogs_.choose_colour(bFullOpen, initial, custom);
}

void WindowModel::set_type(OutputType type) {
  type_ = type;
  view_.redraw(part::type);
}

void WindowModel::type_point_Click() {
  if (!running()) set_type(OutputType::points);
}
void WindowModel::type_line_Click() {
  if (!running()) set_type(OutputType::line);
}
void WindowModel::type_both_Click() {
  if (!running()) set_type(OutputType::both);
}

void WindowModel::set_opt_tess(bool ticked) {
  if (!running()) opt_tess_ = ticked;
}

void WindowModel::set_kml_form(KmlForm form) {
  if (running()) return;
  kml_form_ = form;
  view_.redraw(part::form);
}

void WindowModel::set_time_stamps(bool on) {
  if (running()) return;
  time_stamps_ = on;
  view_.redraw(part::form);
}

void WindowModel::set_kmz(bool on) {
  if (running()) return;
  kmz_ = on;
  view_.redraw(part::form);
}

void WindowModel::set_track(const TrackChoices& track) {
  if (running()) return;
  track_ = track;
  view_.redraw(part::form);
}

void WindowModel::Command1_Click() {
  if (running()) return;
  settle_boxes();
  const std::string typed = path_text_;
  if (typed == prompt_text || blank(typed)) {
    dialogs_.message("Please select a CSV file", {}, Dialogs::Icon::none);
    return;
  }
  if (typed != analysed_path_ || !analysed_ok_) {
    // A path typed and never read: the lists hold another file's fields,
    // or none. It is read now, and the user checks the choices it brings
    // before anything is written.
    if (choose_csv(expand_typed_path(typed, home_folder(), current_folder())))
      dialogs_.message("The fields of " + std::string(name_part(path_text_)) +
                           " have been read. Check the Latitude, Longitude and other fields, then press Convert again.",
                       text_of(box_title), Dialogs::Icon::information);
    return;
  }

  Selections chosen = selections();
  for (;;) {
    const RunReport report = run(chosen);
    if (close_when_stopped_) {
      view_.close_window();
      return;
    }
    if (!report.output_failed()) {
      show_report(report, chosen);
      return;
    }
    // Another folder may take the file: the same name, in one the user picks.
    if (dialogs_.ask(report.message, text_of(box_title), Dialogs::Icon::warning, {"Save As\u2026", "OK"}) != 0) return;
    std::string home = home_folder();
    if (home.empty() || (home.back() != '/' && home.back() != '\\')) home += '/';
    const std::string path = dialogs_.save_file(text_of(chosen.kmz ? kmz_filter : kml_filter),
                                                native_path(home + std::string(name_part(report.output_path))));
    if (path.empty()) return;
    chosen.output_path = path;
  }
}

RunReport WindowModel::run(const Selections& chosen) {
  // Nothing of the header analysis, the settings or the choices changes
  // while the run reads them: every handler waits for its end.
  BackgroundRun conversion(*fso_, header_, settings_, chosen, options_.progress_delay);
  run_ = &conversion;
  view_.wait(conversion);
  RunReport report = conversion.report();
  run_ = nullptr;
  return report;
}

bool WindowModel::close_requested() {
  if (!running()) return true;
  // Closing ends the program, so a conversion under way must stop first:
  // cancelled, it leaves any earlier output as it was and no partial file.
  if (close_when_stopped_) return false;
  run_->hold(true);
  const int answer = dialogs_.ask("A conversion is still running. Cancel it and close gridpin?", text_of(box_title),
                                  Dialogs::Icon::warning, {"Cancel conversion", "Keep converting"});
  if (answer == 0 && running()) {
    close_when_stopped_ = true;
    run_->cancel();
  }
  if (running()) run_->hold(false);
  return false;
}

void WindowModel::show_report(const RunReport& report, const Selections& chosen) {
  switch (report.outcome) {
    case RunReport::Outcome::finished: {
      const std::string problems = problem_report_text(report, header_);
      if (!problems.empty()) dialogs_.message(problems, text_of(box_title), Dialogs::Icon::information);
      show_finished(report, chosen);
      break;
    }
    case RunReport::Outcome::cancelled:
      dialogs_.message(report.message, text_of(box_title), Dialogs::Icon::information);
      break;
    case RunReport::Outcome::refused:
    case RunReport::Outcome::failed:
      dialogs_.message(report.message, text_of(box_title), Dialogs::Icon::warning);
      break;
  }
}

void WindowModel::show_finished(const RunReport& report, const Selections& chosen) {
  enum { open_folder, open_file, ok };
  const int answer = dialogs_.ask(finished_report_text(report, chosen, header_, settings_), text_of(box_title),
                                  Dialogs::Icon::information, {"Open folder", "Open", "OK"});
  if (answer == ok) return;
  const std::string target = answer == open_folder ? folder_of(report.output_path) : report.output_path;
  if (!dialogs_.open_path(target))
    dialogs_.message("No program could open " + native_path(target) + ".", text_of(box_title), Dialogs::Icon::warning);
}

}  // namespace gridpin
