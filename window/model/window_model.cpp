/*
 * Holds the window's state and carries out its controls' handlers. Choosing a file goes through
 * load, which reads the header, fills the boxes and has the sketch and first rows made; Convert
 * settles the boxes, checks that the header is still the one read, takes a copy of the choices and
 * passes it to run. While run waits, run_ is set, and the handlers that would change what the run
 * reads return at once. Handlers change the state first and then tell the view which parts to draw
 * again. Choices to be remembered go through remember, and Form_Load reads them back over the
 * settings.
 */
#include "gridpin/window_model.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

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

// The rows the first-rows view shows.
constexpr std::size_t preview_rows = 20;

// A UTF-8 path as the standard library's file system takes it.
std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A remembered whole number, when it is one that fits.
std::optional<std::int16_t> small_number(const std::optional<std::string>& text) {
  // The whole text must be the number: "12px", " 5" and "40000", which is above 32767, all give
  // none, so a damaged entry leaves the caller's value alone.
  if (!text) return std::nullopt;
  std::int16_t v = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

// "1st", "2nd", "11th", "23rd".
std::string ordinal(int n) {
  // 11 to 13 are tested before the last digit, in every hundred: 111 gives "111th", 121 gives
  // "121st".
  const int tens = n % 100, ones = n % 10;
  const char* suffix = tens >= 11 && tens <= 13 ? "th" : ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// These words are stored in the preferences and compared again in Form_Load, so changing one makes
// a remembered type go unrecognised.
const char* type_name(OutputType type) {
  return type == OutputType::both ? "both" : type == OutputType::line ? "line" : "points";
}

// No line break follows the last line. Form_Load splits the recent files at the same "\n".
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& l : lines) joined += (joined.empty() ? "" : "\n") + l;
  return joined;
}

// Nothing but spaces: no path at all.
bool blank(std::string_view s) {
  // Callers test this before expanding a path, as expand_typed_path would make the current folder
  // out of blanks.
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
    // own_fso_ only keeps the model's own file system alive; all other code goes through fso_,
    // whichever of the two it points to.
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
  // "none" is a switch and not a list of fields: it turns time stamps off. The list itself is then
  // empty, and that is what selections() passes on if the user turns them on again.
  time_fields_ = settings_.time_fields == "none" ? std::string() : settings_.time_fields;
  time_zone_ = settings_.time_zone;
  kml_form_ = settings_.kml_form;
  time_stamps_ = settings_.time_fields != "none";
  kmz_ = settings_.kmz;
  track_ = settings_.track;
  hdop_max_ = settings_.hdop_max;
  poi_interval_ = settings_.poi_interval;
  OutputType type = OutputType::points;
  recent_.clear();
  // What the user chose last time takes the place of the settings' defaults.
  if (const Preferences* p = options_.preferences) {
    if (const auto form = p->read("form")) {
      if (*form == "2.0") kml_form_ = KmlForm::kml20;
      if (*form == "2.2") kml_form_ = KmlForm::kml22;
    }
    // A missing value equals neither "1" nor "0", so the setting stays in force, as it does for
    // any other text.
    if (const auto times = p->read("times"); times == "1" || times == "0") time_stamps_ = *times == "1";
    if (const auto kmz = p->read("kmz"); kmz == "1" || kmz == "0") kmz_ = *kmz == "1";
    if (const auto colour = p->read("colour"); colour && colour->size() == 8) line_color_ = normalise_colour(*colour);
    // Any number that fits is taken here, even one the width list does not offer.
    if (const auto width = small_number(p->read("width"))) line_width_ = *width;
    if (const auto remembered = p->read("type")) {
      for (OutputType t : {OutputType::points, OutputType::line, OutputType::both})
        if (*remembered == type_name(t)) type = t;
    }
    if (const auto recent = p->read("recent")) {
      // Empty lines are skipped and the list stops at recent_count: "a\n\nb" gives a and b. The
      // min turns "no further line break" into the end of the text, so the last name needs none
      // after it.
      for (std::size_t at = 0; at < recent->size() && recent_.size() < recent_count;) {
        const std::size_t end = std::min(recent->find('\n', at), recent->size());
        if (end > at) recent_.push_back(recent->substr(at, end - at));
        at = end + 1;
      }
    }
  }

  path_text_.clear();
  path_tooltip_.clear();
  chosen_name_.clear();
  header_ = HeaderInfo();
  described_.clear();
  for (BoxState& b : boxes_) b = BoxState();
  sketch_ = TrackSketch();
  rows_.clear();
  batch_.clear();
  // A width outside the list shows no entry and is used as it is.
  if (line_width_ >= 0 && line_width_ < widths) set_index(Box::LINE_WID, line_width_);
  // Set directly, as set_type would write the type back to the preferences and redraw on its own.
  type_ = type;
  view_.redraw(part::all);
}

std::string WindowModel::caption() const { return window_caption(chosen_name_); }

position_t WindowModel::entry_count(Box box) const {
  // The width list is fixed and does not depend on a file. A header of 5 fields gives a column
  // list 5 entries and the icon list 6, with index 5 the picked-icon choice; with no header all of
  // these are empty.
  if (box == Box::LINE_WID) return widths;
  const auto fields = static_cast<position_t>(header_.header.size());
  // The picked-icon choice comes after the fields, so that every index
  // before it is still a field number.
  return box == Box::ICON_COL && fields > 0 ? fields + 1 : fields;
}

std::string_view WindowModel::entry(Box box, position_t i) const {
  // An index out of range, no_position among them, reads as an empty text, so callers may pass a
  // box's index without testing it first.
  if (i < 0 || i >= entry_count(box)) return {};
  if (box == Box::LINE_WID) return width_entries[static_cast<std::size_t>(i)];
  // Only the icon list gets here with i equal to the number of fields; the other column lists end
  // one before it and are stopped by the range test.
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
  // The call is given a copy, so line_color_ stays as it is whatever happens to the string.
  std::string colour = line_color_;
  return GetOLEColour(colour);
}

std::string WindowModel::output_choice() const {
  std::string choice = kml_form_ == KmlForm::kml22 ? "Output: KML 2.2" : "Output: KML 2.0";
  // time_stamps_ keeps its value under KML 2.0 but is not named there; it shows again when the
  // form goes back to 2.2.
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

std::string WindowModel::hdop_choice() const {
  return "Precision limit: " + settings_.hdop_field + " above " + std::to_string(hdop_max_) + "\u2026";
}

std::string WindowModel::interval_choice() const {
  // The settings may hold zero or a negative interval. The text shows its size and at least 1: -5
  // reads "every 5th record", 0 reads "every record". It is widened to int first because 32768,
  // the size of the lowest 16-bit value, does not fit in 16 bits.
  const int every = std::max(1, std::abs(static_cast<int>(poi_interval_)));
  return std::string("Points of interest (Both): every ") + (every == 1 ? "record" : ordinal(every) + " record") +
         "\u2026";
}

std::string_view WindowModel::follow_ground() const {
  if (opt_tess_ && type_ != OutputType::points && index(Box::ELEV_COL) != no_position) return follow_ground_note;
  return {};
}

Selections WindowModel::selections() const {
  // A copy of the state at this moment: later changes to it, such as another output path, do not
  // reach the model. The indices are those of the settled choices, not of text still being typed
  // in a box.
  Selections s;
  s.Text1 = path_text_;
  s.LAT_COL = index(Box::LAT_COL);
  s.LON_COL = index(Box::LON_COL);
  s.ELEV_COL = index(Box::ELEV_COL);
  s.NAME_COL = index(Box::NAME_COL);
  s.ICON_COL = index(Box::ICON_COL);
  // For a picked image ICON_COL is one past the last field, so this flag must be looked at before
  // the index is used as a field number.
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
  // Time stamps off are passed on as the word "none", the same one Form_Load recognises in the
  // settings.
  s.time_fields = time_stamps_ ? time_fields_ : std::string("none");
  s.time_zone = time_zone_;
  return s;
}

void WindowModel::browse_csv_Click() {
  // The window still answers during a run, so a handler can be called then; changing the header or
  // the choices would pull them from under the running conversion.
  if (running()) return;
  // The folder of the file chosen last time, when it is remembered.
  std::string folder;
  if (options_.preferences) folder = options_.preferences->read("folder").value_or("");
  const std::string path = dialogs_.open_file(text_of(csv_filter), folder, {});
  if (path.empty()) return;
  choose_csv(path);
}

bool WindowModel::choose_csv(const std::string& path) {
  if (running()) return false;
  // A single choice ends any batch. choose_files therefore sets batch_ only after it has called
  // this.
  batch_.clear();
  return load(path);
}

bool WindowModel::load(const std::string& path) {
  path_text_ = path;
  path_tooltip_ = path;
  chosen_name_ = std::string(name_part(path));
  // Noted before the reading, with analysed_ok_ false, so that a path that failed is not read
  // again each time the focus leaves the box.
  analysed_path_ = path;
  analysed_ok_ = false;
  HeaderLoad load = load_header(*fso_, path, settings_);
  // On a problem the analysis is cleared too, so nothing of the previous
  // file remains to mix with this one.
  header_ = std::move(load.info);
  for (Box box : column_boxes) boxes_[slot(box)] = BoxState();
  // Every field starts out selected for the description.
  described_.assign(header_.header.size(), true);
  sketch_ = TrackSketch();
  rows_.clear();
  if (load.problem) {
    view_.redraw(part::path | part::lists | part::boxes | part::fields | part::look | part::note);
    dialogs_.message(*load.problem, text_of(box_title), Dialogs::Icon::warning);
    return false;
  }
  // set_index and not select, which would redraw and read the file for the sketch at each column.
  // A column that was not recognised is no_position and leaves its box empty.
  set_index(Box::LAT_COL, header_.pos_lat);
  set_index(Box::LON_COL, header_.pos_lon);
  set_index(Box::ELEV_COL, header_.pos_elev);
  set_index(Box::NAME_COL, header_.pos_name);
  set_index(Box::ICON_COL, header_.pos_icon);
  view_.redraw(part::path | part::lists | part::boxes | part::fields | part::note);
  if (header_.pos_icon != no_position) ICON_COL_Click();
  look_again();
  remember("folder", folder_of(path));
  remember_recent(path);
  // Latitude or longitude not recognised: say what the first lines suggest.
  if (!load.hint.empty()) dialogs_.message(load.hint, text_of(box_title), Dialogs::Icon::information);
  // Lines before the header, or no header at all: said once, as the file is
  // chosen.
  if (!load.note.empty()) dialogs_.message(load.note, text_of(box_title), Dialogs::Icon::information);
  analysed_ok_ = true;
  return true;
}

void WindowModel::look_again() {
  // Needs path_text_, the header and the box indices in place, as selections() is built from them.
  // The last argument is false because nothing has been written yet: the precision filter does not
  // apply to this drawing.
  sketch_ = sketch_track(*fso_, header_, settings_, selections(), false);
  rows_ = first_rows(*fso_, path_text_, header_, preview_rows);
  view_.redraw(part::look);
}

void WindowModel::remember(const std::string& key, const std::string& value) {
  if (options_.preferences) options_.preferences->write(key, value);
}

void WindowModel::remember_recent(const std::string& path) {
  // Taking the path out before putting it in front keeps the list free of duplicates: a, b, c with
  // b chosen becomes b, a, c.
  recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
  recent_.insert(recent_.begin(), path);
  if (recent_.size() > recent_count) recent_.resize(recent_count);
  remember("recent", joined_lines(recent_));
  view_.redraw(part::recent);
}

void WindowModel::choose_files(const std::vector<std::string>& paths) {
  if (running() || paths.empty()) return;
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    std::error_code error;
    // If the question itself fails, for a missing path say, the path counts as a file, and reading
    // its header then tells the user what is wrong.
    if (!std::filesystem::is_directory(fs_path(p), error)) {
      files.push_back(p);
      continue;
    }
    // A folder stands for the CSV files in it, in the order of their names.
    std::vector<std::string> in_folder;
    // A folder that cannot be opened gives an empty range here, so it adds no files.
    for (const auto& entry : std::filesystem::directory_iterator(fs_path(p), error)) {
      std::string ext = utf8_of(entry.path().extension());
      // Only the letters A to Z are lowered, which is enough for ".CSV" and ".Csv" to match.
      for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      std::error_code not_regular;
      if (ext == ".csv" && entry.is_regular_file(not_regular)) in_folder.push_back(utf8_of(entry.path()));
    }
    // A directory is listed in no particular order. Sorting makes the result repeatable, which
    // matters because the first file's header decides for the whole batch.
    std::sort(in_folder.begin(), in_folder.end());
    files.insert(files.end(), in_folder.begin(), in_folder.end());
  }
  if (files.empty()) {
    dialogs_.message("There is no CSV file in " + native_path(paths.front()) + ".", text_of(box_title),
                     Dialogs::Icon::warning);
    return;
  }
  // The first file must be read before the batch is set up: choose_csv empties batch_ and puts a
  // single path in the tooltip. If it cannot be read, there is no batch.
  if (!choose_csv(files.front()) || files.size() == 1) return;
  batch_ = files;
  path_tooltip_ = joined_lines(files);
  view_.redraw(part::path);
  dialogs_.message(std::to_string(files.size()) + " files: the fields of " + std::string(name_part(files.front())) +
                       " have been read. Check them, then press Convert to convert each file whose header line is "
                       "the same, with the same choices.",
                   text_of(box_title), Dialogs::Icon::information);
}

void WindowModel::choose_recent(std::size_t i) {
  if (running() || i >= recent_.size()) return;
  // A copy, as choose_csv moves entries of recent_ about, and a reference to entry i would then
  // name another file.
  const std::string path = recent_[i];
  if (choose_csv(path)) return;
  // A file that is gone leaves the list.
  recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
  remember("recent", joined_lines(recent_));
  view_.redraw(part::recent);
}

void WindowModel::show_keys() {
  // ask answers with the position of the button pressed, so 0 is "About gridpin".
  if (dialogs_.ask(keys_text(), "Keys", Dialogs::Icon::information, {"About gridpin", "OK"}) == 0) show_about();
}

void WindowModel::show_about() { dialogs_.message(about_text(), "About gridpin", Dialogs::Icon::information); }

void WindowModel::confirm_typed_path(bool again) {
  if (running()) return;
  const std::string typed = path_text_;
  if (typed == prompt_text || blank(typed)) return;
  // The focus leaving the box reads a path once; Return reads it again,
  // say once the file named has been made.
  if (typed == analysed_path_ && (analysed_ok_ || !again)) return;
  // load puts the expanded path in path_text_, so the next confirmation finds it equal to
  // analysed_path_ and does nothing.
  choose_csv(expand_typed_path(typed, home_folder(), current_folder()));
}

// Only the text changes. The index, and with it what a run would use, stays as it was until settle
// compares the two.
void WindowModel::edit(Box box, std::string text) { boxes_[slot(box)].text = std::move(text); }

void WindowModel::select(Box box, position_t index) {
  if (running()) return;
  // The parameter hides the method of the same name, hence this->. The old index is kept because
  // drawing the track again reads the file, which is worth doing only when a coordinate column has
  // really changed.
  const position_t before = this->index(box);
  set_index(box, index);
  view_.redraw(part::boxes | (box == Box::ELEV_COL ? part::note : 0));
  // Other columns draw another track.
  if ((box == Box::LAT_COL || box == Box::LON_COL) && this->index(box) != before && analysed_ok_) look_again();
}

void WindowModel::pick(Box box, position_t index) {
  // The choice comes first, as both handlers read the box's index. Picking the browse entry a
  // second time opens the file dialog again, though the index is the same.
  select(box, index);
  if (box == Box::ICON_COL) ICON_COL_Click();
  if (box == Box::LINE_WID) LINE_WID_Click();
}

void WindowModel::set_index(Box box, position_t index) {
  // Index and text are set together here, so they agree except while the user types. An index
  // outside the list becomes no_position.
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
  // An exact match goes before one in another letter case: with the fields "Name" and "NAME",
  // typing "NAME" picks the second and "name" the first.
  for (position_t i = 0; i < n; ++i)
    if (entry(box, i) == typed) return i;
  for (position_t i = 0; i < n; ++i)
    if (same_in_any_case(entry(box, i), typed)) return i;
  return no_position;
}

void WindowModel::settle(Box box) {
  if (running()) return;
  BoxState& b = boxes_[slot(box)];
  // Text that was not edited must not be looked up: of two fields with the same name the search
  // would always find the first, and a picked icon's file name is no entry at all.
  if (b.text == shown_text(box)) return;
  const position_t found = b.text.empty() ? no_position : find_entry(box, b.text);
  // A width of none would be no width at all.
  if (found == no_position && (!b.text.empty() || box == Box::LINE_WID)) {
    b.text = shown_text(box);
    view_.redraw(part::boxes);
    return;
  }
  // The same steps as pick, so a typed entry has the same effect as a clicked one.
  select(box, found);
  if (box == Box::ICON_COL) ICON_COL_Click();
  if (box == Box::LINE_WID) LINE_WID_Click();
}

void WindowModel::settle_boxes() {
  // LINE_COL is not among these boxes: its colour comes from the picker and not from typed text.
  for (Box box : choice_boxes) settle(box);
}

void WindowModel::set_described(position_t j, bool selected) {
  // The index comes from the window's list, so it is held against the number of fields of the
  // header read last. No redraw is asked for, unlike in FIELDS_MouseUp.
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
  // Cleared before the dialog opens, so cancelling leaves the browse entry chosen with no image
  // behind it; the box then shows the entry's own text again.
  global_paddle_.clear();
  icon_file_.clear();
  const std::string path = dialogs_.open_file(text_of(icon_filter), text_of(icon_folder), {});
  if (!path.empty()) {
    global_paddle_ = getFileName(path);
    icon_file_ = path;
  }
  // Only the text is renewed, as set_index would do it; the index still stands on the browse
  // entry.
  boxes_[slot(Box::ICON_COL)].text = shown_text(Box::ICON_COL);
  view_.redraw(part::boxes);
}

void WindowModel::LINE_WID_Click() {
  if (running() || index(Box::LINE_WID) < 0) return;
  // Entry i reads i, so the index is the width. A width from the settings that is not in the list
  // has index -1 and is kept by the test above until an entry is picked.
  line_width_ = static_cast<std::int16_t>(index(Box::LINE_WID));
  remember("width", std::to_string(line_width_));
}

void WindowModel::LINE_COL_DropDown() {
  if (running()) return;
  // The picker starts on pure red whatever the colour is now.
  const std::int32_t colour = ShowColorDialog(true, 255);
  // -1 is the answer for a cancelled dialog and leaves the colour alone.
  if (colour == -1) return;
  line_color_ = GetGoogleColour(colour);
  remember("colour", line_color_);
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
  if (running()) return;
  type_ = type;
  remember("type", type_name(type));
  // The note is drawn again too, as follow_ground() depends on the output type; so do the enabled
  // states that belong to part::type.
  view_.redraw(part::type | part::note);
}

void WindowModel::type_point_Click() { set_type(OutputType::points); }
void WindowModel::type_line_Click() { set_type(OutputType::line); }
void WindowModel::type_both_Click() { set_type(OutputType::both); }

void WindowModel::set_opt_tess(bool ticked) {
  if (running()) return;
  // This choice is not written to the preferences, so it lasts only while the program runs.
  opt_tess_ = ticked;
  view_.redraw(part::note);
}

void WindowModel::set_kml_form(KmlForm form) {
  if (running()) return;
  kml_form_ = form;
  remember("form", form == KmlForm::kml22 ? "2.2" : "2.0");
  view_.redraw(part::form);
}

void WindowModel::set_time_stamps(bool on) {
  if (running()) return;
  time_stamps_ = on;
  remember("times", on ? "1" : "0");
  view_.redraw(part::form);
}

void WindowModel::set_kmz(bool on) {
  if (running()) return;
  kmz_ = on;
  remember("kmz", on ? "1" : "0");
  view_.redraw(part::form);
}

void WindowModel::set_hdop_max(std::int16_t limit) {
  if (running()) return;
  // settings_ keeps the value read from the settings, which choose_hdop_max quotes to the user;
  // run() puts this one in its own copy.
  hdop_max_ = limit;
  view_.redraw(part::form);
}

void WindowModel::set_poi_interval(std::int16_t interval) {
  if (running()) return;
  poi_interval_ = interval;
  view_.redraw(part::form);
}

void WindowModel::choose_hdop_max() {
  if (running()) return;
  const std::optional<int> limit = dialogs_.ask_number("Records whose precision (" + settings_.hdop_field +
                                                           ") is above this number are left out. setup.ini says " +
                                                           std::to_string(settings_.hdop_max) + " (HDOP_MAX).",
                                                       text_of(box_title), hdop_max_, 0, 32767);
  // The range asked for, 0 to 32767, is what makes the narrowing to 16 bits lossless.
  if (limit) set_hdop_max(static_cast<std::int16_t>(*limit));
}

void WindowModel::choose_poi_interval() {
  if (running()) return;
  // The box starts from the same adjusted value that interval_choice shows, so it lies within the
  // range asked for even when the settings hold 0 or a negative number.
  const std::optional<int> every =
      dialogs_.ask_number("In Both mode a point of interest is offered for every n-th record. n is: setup.ini says " +
                              std::to_string(settings_.poi_interval) + " (POI_INTERVAL).",
                          text_of(box_title), std::max(1, std::abs(static_cast<int>(poi_interval_))), 1, 32767);
  if (every) set_poi_interval(static_cast<std::int16_t>(*every));
}

void WindowModel::set_track(const TrackChoices& track) {
  if (running()) return;
  track_ = track;
  view_.redraw(part::form);
}

void WindowModel::Command1_Click() {
  if (running()) return;
  // Must come before selections() is taken: text typed in a box and not yet settled would
  // otherwise be shown but not converted.
  settle_boxes();
  const std::string typed = path_text_;
  if (typed == prompt_text || blank(typed)) {
    dialogs_.message("Please select a CSV file", {}, Dialogs::Icon::none);
    return;
  }
  // A path whose reading failed is tried again here, even when its text has not changed.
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

  if (!header_still_read(path_text_)) return;
  // Taken only after the header check, so that the indices belong to the header as it is in the
  // file now. The rest of this conversion works on the copy.
  Selections chosen = selections();
  // The answer is not needed: on a yes, chosen has already been changed.
  offer_kmz(chosen);
  if (batch_.size() > 1) {
    convert_batch(chosen);
    return;
  }
  // Runs again only after a failed output for which the user picked another place; every other
  // ending leaves the loop.
  for (;;) {
    const RunReport report = run(chosen);
    // Looked at before any report, as the user has asked for the window to close and no further
    // box should hold it up.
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
    // The file's name is joined straight on: "/home/u" and "track.kml" must become
    // "/home/u/track.kml". On Windows native_path turns the added slash round.
    if (home.empty() || (home.back() != '/' && home.back() != '\\')) home += '/';
    const std::string path = dialogs_.save_file(text_of(chosen.kmz ? kmz_filter : kml_filter),
                                                native_path(home + std::string(name_part(report.output_path))));
    if (path.empty()) return;
    // Only the copy gets the new place, so the next Convert starts without it.
    chosen.output_path = path;
  }
}

bool WindowModel::header_still_read(const std::string& path) {
  // A file rewritten since its header was read would be converted with the
  // old columns (names in the coordinates): its fields are read again, and
  // the user checks them first.
  const HeaderLoad again = load_header(*fso_, path, settings_);
  if (again.problem) return true;  // the run says what is wrong
  // The separator counts as well as the names: the chosen indices are positions in a line split at
  // that separator.
  if (again.info.header == header_.header && again.info.separator == header_.separator) return true;
  // load and not choose_csv, which would empty batch_: the batch is still there when the user
  // presses Convert again.
  if (load(path))
    dialogs_.message("The header line of " + std::string(name_part(path)) +
                         " has changed since it was read, so its fields have been read again. Check the Latitude, "
                         "Longitude and other fields, then press Convert again.",
                     text_of(box_title), Dialogs::Icon::information);
  return false;
}

bool WindowModel::offer_kmz(Selections& chosen) {
  // A picked image lies on this computer: a plain document refers to it by
  // a name Google Earth finds nowhere, unless an address is put before it.
  if (!chosen.ICON_COL_browse || chosen.global_paddle.empty() || chosen.kmz || chosen.type == OutputType::line ||
      !settings_.ico_url.empty())
    return false;
  const std::string folder = settings_.ico_folder.empty() ? std::string() : settings_.ico_folder + "/";
  const int answer = dialogs_.ask("The picked icon " + chosen.global_paddle +
                                      " travels only inside a KMZ archive. In a .kml file each point refers to " +
                                      folder + chosen.global_paddle +
                                      ", which Google Earth finds only where such an image lies beside the "
                                      "document.\r\n\r\nWrite a KMZ archive with the icon in it instead?",
                                  text_of(box_title), Dialogs::Icon::warning, {"Write KMZ", "Write KML"});
  // "Write KML" goes on with the run as it was chosen; the question does not stop the conversion.
  if (answer != 0) return false;
  set_kmz(true);
  // chosen was copied before the question, so setting the model's choice alone would still give a
  // plain document this time.
  chosen.kmz = true;
  return true;
}

void WindowModel::convert_batch(Selections chosen) {
  const std::vector<std::string> files = batch_;
  const std::string first = std::string(name_part(files.front()));
  std::string lines;
  std::size_t converted = 0;
  bool trouble = false, stopped = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::string name = std::string(name_part(path));
    std::string line;
    // The first file's header is the one in header_, which Command1_Click has just compared with
    // the file. After a cancel nothing more is read, and the empty value only fills the place.
    const HeaderLoad load = stopped  ? HeaderLoad{}
                            : i == 0 ? HeaderLoad{header_, {}, {}, {}}
                                     : load_header(*fso_, path, settings_);
    // The loop goes on after a cancel so that each remaining file still has its line in the
    // summary.
    if (stopped) {
      line = name + ": not converted, the conversion was cancelled";
    } else if (load.problem) {
      line = name + ": " + *load.problem;
      trouble = true;
    } else if (load.info.header != header_.header || load.info.separator != header_.separator) {
      // The choices are field numbers, so they hold for another file only if its names, their
      // order and the separator are the same.
      line = name + ": left out, its header line is not the one of " + first;
      trouble = true;
    } else {
      // chosen is this method's own copy. Only the input changes from file to file, and no output
      // path is carried over from one to the next.
      chosen.Text1 = path;
      chosen.output_path.clear();
      const RunReport r = run(chosen, "Converting " + name + " (" + std::to_string(i + 1) + " of " +
                                          std::to_string(files.size()) + ") ...");
      // Closing the window ends the batch here, without the summary.
      if (close_when_stopped_) {
        view_.close_window();
        return;
      }
      // A run that finished with no record processed is not counted as converted and is reported
      // below as an empty document.
      if (r.outcome == RunReport::Outcome::finished && r.processed() > 0) {
        ++converted;
        line = name + ": " + count_of(r.processed(), "record", "records") + " written to " + native_path(r.output_path);
        if (r.problem_count > 0)
          line += ", " + count_of(r.problem_count, "line", "lines") + " with a wrong number of fields";
      } else if (r.outcome == RunReport::Outcome::finished) {
        line = name + ": nothing converted, " + native_path(r.output_path) + " holds an empty document";
        trouble = true;
      } else if (r.outcome == RunReport::Outcome::cancelled) {
        line = name + ": cancelled, any earlier output kept";
        // Cancelling one file cancels the rest. A file that failed or was left out does not: the
        // batch goes on and only the summary's icon changes.
        stopped = true;
      } else {
        line = name + ": " + r.message;
        trouble = true;
      }
    }
    lines += "\r\n" + line;
  }
  // Each line was added with a line break before it, so together with the one here a blank line
  // separates the count from the list.
  dialogs_.message(
      "Converted " + std::to_string(converted) + " of " + std::to_string(files.size()) + " files:\r\n" + lines,
      text_of(box_title), trouble || stopped ? Dialogs::Icon::warning : Dialogs::Icon::information);
}

RunReport WindowModel::run(const Selections& chosen, const std::string& label) {
  // Nothing of the header analysis, the settings or the choices changes
  // while the run reads them: every handler waits for its end.
  run_settings_ = settings_;
  // The limit and the interval shown in the window replace those of the settings, in a copy that
  // is a member because show_report and show_finished read it after the run.
  run_settings_.hdop_max = hdop_max_;
  run_settings_.poi_interval = poi_interval_;
  BackgroundRun conversion(*fso_, header_, run_settings_, chosen, options_.progress_delay, label);
  // Points to a local object, so it must be null again before this method returns. Between the
  // two, running() is true and the handlers hold back.
  run_ = &conversion;
  view_.wait(conversion);
  // Read only after wait has returned, which means the run has ended, and copied because
  // conversion goes away with this method.
  RunReport report = conversion.report();
  run_ = nullptr;
  return report;
}

bool WindowModel::close_requested() {
  if (!running()) return true;
  // Closing ends the program, so a conversion under way must stop first:
  // cancelled, it leaves any earlier output as it was and no partial file.
  if (close_when_stopped_) return false;
  // Set while the question is open and released below. A no, or a run that goes on, thus leaves
  // the hold as it was before.
  run_->hold(true);
  const int answer = dialogs_.ask("A conversion is still running. Cancel it and close gridpin?", text_of(box_title),
                                  Dialogs::Icon::warning, {"Cancel conversion", "Keep converting"});
  // run_ is used below, so whether there still is a run is asked again after the dialog.
  if (answer == 0 && running()) {
    // Set before the cancel, so that whoever called run() finds it as soon as the wait ends and
    // closes the window.
    close_when_stopped_ = true;
    run_->cancel();
  }
  if (running()) run_->hold(false);
  // Even after a yes the window may not close yet: close_window() is called once the run has
  // ended.
  return false;
}

void WindowModel::show_report(const RunReport& report, const Selections& chosen) {
  switch (report.outcome) {
    case RunReport::Outcome::finished: {
      // Faulty lines are reported in a box of their own before the result, and also when nothing
      // was written.
      const std::string problems = problem_report_text(report, header_);
      if (!problems.empty()) dialogs_.message(problems, text_of(box_title), Dialogs::Icon::information);
      // A document with nothing in it is no success to announce.
      if (const std::string nothing = nothing_written_text(report, header_, run_settings_); !nothing.empty()) {
        dialogs_.message(nothing, text_of(box_title), Dialogs::Icon::warning);
        break;
      }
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
  // In the order of the buttons given to ask_with_sketch, whose answer is a position among them; a
  // change to one needs the same change to the other.
  enum { open_folder, open_file, ok };
  // The same drawing as before, of what was written.
  const TrackSketch written = sketch_track(*fso_, header_, run_settings_, chosen, true);
  const int answer =
      dialogs_.ask_with_sketch(finished_report_text(report, chosen, header_, run_settings_), text_of(box_title),
                               Dialogs::Icon::information, {"Open folder", "Open", "OK"}, written);
  if (answer == ok) return;
  if (answer == open_folder)
    open_written(folder_of(report.output_path), false);
  else
    open_written(report.output_path, true);
}

void WindowModel::open_written(const std::string& target, bool is_file) {
  if (dialogs_.open_path(target)) return;
  const std::string cannot = "No program could open " + native_path(target) + ".";
  // The folder is offered only for a file. The second call passes false, so a folder that cannot
  // be opened ends in the plain message below and this goes no deeper.
  if (is_file && dialogs_.ask(cannot + " Open its folder instead?", text_of(box_title), Dialogs::Icon::warning,
                              {"Open folder", "OK"}) == 0) {
    open_written(folder_of(target), false);
    return;
  }
  if (!is_file) dialogs_.message(cannot, text_of(box_title), Dialogs::Icon::warning);
}

}  // namespace gridpin
