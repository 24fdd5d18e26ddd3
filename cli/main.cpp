// gridpin-convert: the command-line converter. Same engine, same start-up
// and the same defaults as the window right after a file is chosen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gridpin/ascii.h"
#include "gridpin/colour.h"
#include "gridpin/colour_scale.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/kmz.h"
#include "gridpin/paths.h"
#include "gridpin/projection.h"
#include "gridpin/run.h"
#include "gridpin/setting_keys.h"
#include "gridpin/settings.h"
#include "gridpin/temporary_files.h"
#include "gridpin/time_stamp.h"
#include "gridpin/trips.h"
#include "gridpin/version.h"
#ifdef _WIN32
#include "win32_console.h"
#endif

namespace {

using namespace gridpin;

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct Options {
  std::vector<std::string> files;
  std::string type = "points";
  std::optional<std::string> lat, lon, elev, name, icon;
  std::optional<std::string> icon_file;
  std::string fields = "all";
  bool follow_ground = false;
  std::optional<std::string> line_color;
  std::optional<std::string> line_width;
  std::optional<std::string> settings;
  std::optional<std::string> output;
  std::optional<std::string> output_dir;
  std::optional<std::string> form;
  bool kmz = false;
  std::optional<std::string> time;
  std::optional<std::string> time_zone;
  std::optional<std::string> separator;
  bool quiet = false;
  bool show_settings = false;
  std::optional<std::string> split_gap, split, split_distance, colour_by, simplify;
  bool facts = false;
  std::optional<std::string> crs;
};

void say(const std::string& text) { std::cerr << "gridpin-convert: " << text << '\n'; }

std::string field_list(const HeaderInfo& header) {
  std::string s;
  for (const std::string& f : header.header) s += (s.empty() ? "\"" : ", \"") + f + "\"";
  return s.empty() ? "(none)" : s;
}

// The header's names, each to its first field: a wide header and a long
// --fields list are looked up in time linear in them.
class FieldIndex {
 public:
  explicit FieldIndex(const HeaderInfo& header) : header_(header) {
    first_.reserve(header.header.size());
    for (std::size_t i = 0; i < header.header.size(); ++i)
      first_.try_emplace(header.header[i], static_cast<position_t>(i));
  }
  const HeaderInfo& header() const { return header_; }
  position_t find(const std::string& name) const {
    auto it = first_.find(name);
    return it == first_.end() ? no_position : it->second;
  }

 private:
  const HeaderInfo& header_;
  std::unordered_map<std::string_view, position_t> first_;
};

// A column by header name: the first field of that name; '' selects none.
bool resolve(const std::optional<std::string>& wanted, const char* option, const FieldIndex& fields,
             const std::string& file, position_t& column) {
  if (!wanted) return true;
  if (wanted->empty()) {
    column = no_position;
    return true;
  }
  if (const position_t found = fields.find(*wanted); found != no_position) {
    column = found;
    return true;
  }
  say(file + " has no field named \"" + *wanted + "\" for " + option +
      "; its fields are: " + field_list(fields.header()));
  return false;
}

bool resolve_fields(const std::string& wanted, const FieldIndex& header, const std::string& file,
                    std::vector<bool>& fields) {
  if (wanted == "all") return true;
  fields.assign(header.header().header.size(), false);
  if (wanted == "none") return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = wanted.find(',', start);
    std::string name = wanted.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    position_t column = no_position;
    if (!resolve(name, "--fields", header, file, column)) return false;
    if (column != no_position) fields[static_cast<std::size_t>(column)] = true;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Shows the share read, on a terminal only, once a run has lasted a while.
class TerminalProgress {
 public:
  TerminalProgress(std::string file, bool wanted)
      : file_(std::move(file)), shown_(wanted && isatty(STDERR_FILENO) == 1) {}
  ~TerminalProgress() {
    if (drawn_) std::fprintf(stderr, "\r\033[K");
  }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  ProgressHook hook() {
    if (!shown_) return {};
    return [this](const Progress& p) {
      using namespace std::chrono;
      if (steady_clock::now() - start_ < milliseconds(500)) return true;
      // A stream's size is not known: then the MiB done so far are shown.
      int shown = p.bytes_total == 0 ? static_cast<int>(p.bytes_done >> 20) : static_cast<int>(p.fraction() * 100);
      if (shown == last_shown_) return true;
      last_shown_ = shown;
      std::fprintf(stderr, p.bytes_total == 0 ? "\r%s: %d MiB" : "\r%s: %d%%", file_.c_str(), shown);
      drawn_ = true;
      return true;
    };
  }

 private:
  std::string file_;
  bool shown_;
  bool drawn_ = false;
  int last_shown_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What every file of one command starts from.
struct Start {
  DiskFileSystem fso;
  // Where the count line goes: stderr once standard output carries
  // a document, which must be all it holds.
  std::ostream* summary = &std::cout;
  bool many_files = false;
  bool quiet = false;
  // The settings with the options that stand for them applied.
  Settings settings;
  std::string line_color;
};

// A name under /dev or /proc that stands for an open stream of this
// program (its standard input, a shell's <(...)), not for a file.
bool names_open_stream(const std::string& file) {
  for (const char* prefix :
       {"/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
    if (file.rfind(prefix, 0) == 0) return true;
  if (file.rfind("/proc/", 0) != 0) return false;
  std::size_t at = 6;
  while (at < file.size() && std::isdigit(static_cast<unsigned char>(file[at]))) ++at;
  return at > 6 && file.compare(at, 4, "/fd/") == 0;
}

#ifndef _WIN32
// True when standard output is a pipe whose reader went away (`| head`).
bool standard_output_reader_gone() {
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// A reader of standard output that went away ends the command as it ends
// other tools: by SIGPIPE, without a word (a shell's status 141). Nothing
// is left behind: a run removes what it made before it reports, and an
// output file is in place before its count is written.
[[noreturn]] void end_as_a_closed_pipe_ends() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}
#endif

// Outputs written so far in this command, each with the file it was
// written for: one command must not write one output twice (Track.csv and
// track.csv).
using Written = std::vector<std::pair<std::string, std::string>>;

int convert(const Options& opt, Start& start, const std::string& file, Written& written) {
  if (names_open_stream(file)) {
    say(file +
        " is an open stream (a pipe or a redirection), which is read once and has no name to write "
        "the KML file beside: give - as CSV_FILE to convert standard input (gridpin-convert - < log.csv "
        "> log.kml)");
    return exit_failed;
  }
  const HeaderLoad load = load_header(start.fso, file, start.settings);
  if (load.problem) {
    say(*load.problem);
    return exit_failed;
  }
  const std::string hint = load.hint.empty() ? "" : " " + load.hint;
  if (!load.note.empty() && !start.quiet) say(load.note);
  const HeaderInfo& header = load.info;
  Selections sel = default_selections(header, start.settings, file);
  sel.line_color = start.line_color;
  const FieldIndex names(header);
  if (!resolve(opt.lat, "--lat", names, file, sel.LAT_COL) || !resolve(opt.lon, "--lon", names, file, sel.LON_COL) ||
      !resolve(opt.elev, "--elev", names, file, sel.ELEV_COL) ||
      !resolve(opt.name, "--name", names, file, sel.NAME_COL) ||
      !resolve(opt.icon, "--icon", names, file, sel.ICON_COL) || !resolve_fields(opt.fields, names, file, sel.FIELDS))
    return exit_usage;
  if (opt.crs) sel.crs = *opt.crs;
  if (opt.time && *opt.time != "none") {
    // Named time fields must be in the header, like any other column.
    const std::size_t comma = opt.time->find(',');
    position_t ignored = no_position;
    if (!resolve(opt.time->substr(0, comma), "--time", names, file, ignored) ||
        (comma != std::string::npos && !resolve(opt.time->substr(comma + 1), "--time", names, file, ignored)))
      return exit_usage;
  }
  if (opt.icon_file) {
    sel.icon_file = *opt.icon_file;
    sel.global_paddle = getFileName(*opt.icon_file);
    sel.ICON_COL_browse = true;
  }
  const std::string shown = start.fso.shown_name(file);
  struct Axis {
    position_t column;
    const std::optional<std::string>& wanted;
    const char* what;
    const char* option;
  };
  for (const Axis& axis :
       {Axis{sel.LAT_COL, opt.lat, "latitude", "--lat"}, Axis{sel.LON_COL, opt.lon, "longitude", "--lon"}}) {
    if (axis.column == no_position && axis.wanted && axis.wanted->empty()) {
      say(shown + ": the " + axis.what + " field was deselected (" + axis.option +
          " ''); a conversion needs a latitude and a longitude field. Its fields are: " + field_list(header));
      return exit_failed;
    }
  }
  if (sel.LAT_COL == no_position || sel.LON_COL == no_position) {
    say(shown + ": no latitude or longitude field was recognised; name them with --lat and --lon. Its fields are: " +
        field_list(header) + hint);
    return exit_failed;
  }
  sel.type = opt.type == "line" ? OutputType::line : opt.type == "both" ? OutputType::both : OutputType::points;
  sel.opt_tess = opt.follow_ground;
  // Standard input has no name to write beside: its document goes to
  // standard output unless -o names a file.
  if (opt.output) {
    sel.output_path = *opt.output;
  } else if (file == standard_stream) {
    sel.output_path = standard_stream;
  } else if (opt.output_dir) {
    sel.output_folder = *opt.output_dir;
  }

  const std::string output = run_output_path(sel);
  const auto earlier = std::find_if(written.begin(), written.end(), [&](const auto& w) {
    return output != standard_stream && (w.first == output || start.fso.same_file(w.first, output));
  });
  if (earlier != written.end()) {
    say("Cannot convert " + file + ": its KML file " + output + " was written for " + earlier->second +
        " earlier in this command and would be replaced; convert one of them on its own with -o FILE");
    return exit_failed;
  }
  // Nor over another of its inputs, whatever the name, before or after
  // that one is converted (`Notes notes.kml`). Its own input the run
  // refuses itself.
  for (const std::string& other : opt.files) {
    if (other == file || output == standard_stream || !start.fso.same_file(other, output)) continue;
    say("Cannot convert " + file + ": its KML file " + output + " is " + other +
        ", another file of this command, and would replace it; rename one of them, or convert " + file +
        " on its own with -o FILE");
    return exit_failed;
  }

  RunReport report;
  {
    TerminalProgress progress(shown, !start.quiet);
    report = run_conversion(start.fso, header, start.settings, sel, progress.hook());
  }
  if (!start.quiet) {
    for (const std::string& note : report.notes) say(note);
    for (const std::string& p : report.problems) say(shown + ": " + p);
    for (const std::string& note : report.record_notes()) say(shown + ": " + note);
  }
  if (!report.finished()) {
#ifndef _WIN32
    if (report.failure.side == RunReport::Failure::Side::output && report.failure.file.action == FileAction::writing &&
        output == standard_stream && standard_output_reader_gone())
      end_as_a_closed_pipe_ends();
#endif
    say(report.message);
    // What this build cannot do is no fault of the file: the command asked
    // for it.
    return report.failure.side == RunReport::Failure::Side::build ? exit_usage : exit_failed;
  }
  written.emplace_back(report.output_path, file);
  if (start.quiet) return exit_ok;
  std::ostream& summary = *start.summary;
  // The facts of each trip, before the count, to where the count goes.
  if (sel.track.facts && sel.type != OutputType::points) {
    for (const RunReport::Trip& trip : report.trips) {
      if (start.many_files) summary << shown << ": ";
      summary << trip.name << '\n';
      for (const auto& [label, value] : trip.facts) summary << "  " << label << ": " << value << '\n';
    }
    if (report.trip_count > static_cast<count_t>(report.trips.size()))
      summary << "(and " << report.trip_count - static_cast<count_t>(report.trips.size()) << " more trips)\n";
  }
  // With several files, each count says which file it is for.
  // A stream that failed for an earlier file is tried afresh, so that what
  // is said is this write's reason, not an old one.
  summary.clear();
  errno = 0;
  summary << (start.many_files ? shown + ": " : std::string()) << report.summary_text() << '\n' << std::flush;
  if (!summary) {
    const int why = errno;
#ifndef _WIN32
    if (why == EPIPE) end_as_a_closed_pipe_ends();
#endif
    say("Cannot write the count for " + shown + " to " +
        (start.summary == &std::cout ? "standard output" : "standard error") + ": " +
        (why != 0 ? std::strerror(why) : "the write failed"));
    return exit_failed;
  }
  return exit_ok;
}

// A whole number of 16 bits, as the width is kept: digits with an
// optional sign, nothing else (no fraction, no hex, no spaces).
std::optional<std::int16_t> whole_number(const std::string& s) {
  std::int16_t n = 0;
  const char* end = s.data() + s.size();
  const char* from = s.data() + (s.size() > 1 && s[0] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(from, end, n);
  if (s.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

// After a usage error: a file name that starts with "-" was taken for an
// option, and the way to name it is not obvious.
void hint_at_dash_names(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return;
    struct stat st {};
    if (arg.size() > 1 && arg[0] == '-' && ::stat(arg.c_str(), &st) == 0) {
      say("to convert a file whose name starts with -, put -- before the file names: gridpin-convert -- " + arg +
          " (or write ./" + arg + ")");
      return;
    }
  }
}

bool hex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A mistake on the command line that a check of ours found: its message is
// shown as it stands, and the exit status is 2 (CLI11 would wrap a message
// that a check returns in words of its own).
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message) : CLI::ParseError("UsageError", message, exit_usage) {}
};

// What the checks of option values refused, said once the whole command
// line is read: --help still helps, whatever else the line holds.
struct Refusals {
  std::optional<std::string> first;

  // A check of an option's value: `refusal` gives the message for a value
  // the option cannot take, nothing for one it takes.
  CLI::Validator check(std::function<std::optional<std::string>(const std::string&)> refusal) {
    return CLI::Validator(
        [this, refusal](std::string& value) -> std::string {
          if (!first) first = refusal(value);
          return {};
        },
        "");
  }
  // A check that the value is one of `choices`, each shown as `shown`.
  CLI::Validator one_of(std::string option, std::vector<std::pair<std::string, std::string>> choices) {
    return check([option, choices](const std::string& v) -> std::optional<std::string> {
      std::string list;
      for (std::size_t i = 0; i < choices.size(); ++i) {
        if (v == choices[i].first) return std::nullopt;
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].second;
      }
      return option + " takes " + list + "; got \"" + v + "\"";
    });
  }
};

// The help's right-hand column: descriptions are broken into lines of this
// width, so that the whole help fits 80 columns.
constexpr std::size_t name_column = 28;
constexpr std::size_t description_width = 80 - name_column;

// `text` broken at spaces into lines of at most `width` characters.
std::string wrapped(std::string_view text, std::size_t width = description_width) {
  std::string out;
  std::size_t line = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // Characters, not bytes: "±" is one column.
    std::size_t columns = 0;
    for (char c : word) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (line > 0 && line + 1 + columns > width) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += word;
    line += columns;
  }
  return out;
}

// The options that stand for a setting: on the command line they win over
// the settings file (apply sets the setting when the option was given),
// and --help shows the value they default to.
struct SettingOption {
  const char* option;
  std::string_view key;
  const char* help;
  bool (*apply)(const Options& opt, Settings& s);
};
const SettingOption setting_options[] = {
    {"--line-color", "LINE_COLOR", "path colour, 8 hex digits AABBGGRR",
     [](const Options& opt, Settings& s) { return opt.line_color && (s.line_color = *opt.line_color, true); }},
    {"--line-width", "LINE_WIDTH", "path width, a whole number",
     [](const Options& opt, Settings& s) {
       return opt.line_width && (s.line_width = *whole_number(*opt.line_width), true);
     }},
    {"--form", "KML_FORM", "document form: 2.0, or 2.2 for OGC KML 2.2 with data fields and times",
     [](const Options& opt, Settings& s) {
       return opt.form && (s.kml_form = *opt.form == "2.2" ? KmlForm::kml22 : KmlForm::kml20, true);
     }},
    {"--kmz", "KMZ", "write a .kmz archive: doc.kml and a picked icon image",
     [](const Options& opt, Settings& s) { return opt.kmz && (s.kmz = true); }},
    {"--time", "TIME_FIELDS",
     "KML 2.2 time stamps from FIELD or DATE_FIELD,TIME_FIELD; none: no time; '': the recognised fields",
     [](const Options& opt, Settings& s) { return opt.time && (s.time_fields = *opt.time, true); }},
    {"--time-zone", "TIME_ZONE", "offset of the file's times from UTC, Z or +HH:MM",
     [](const Options& opt, Settings& s) { return opt.time_zone && (s.time_zone = *read_zone(*opt.time_zone), true); }},
    {"--separator", "CSV_SEPARATOR", "field separator: , ; tab | or auto, chosen from the header line",
     [](const Options& opt, Settings& s) {
       return opt.separator && (s.csv_separator = *parse_separator(*opt.separator), true);
     }},
    // Trips, colours, facts and simplification; "0" turns a rule off.
    {"--split-gap", "SPLIT_GAP", "start a new trip where two records are further apart in time",
     [](const Options& opt, Settings& s) {
       return opt.split_gap && (s.track.split_gap = *opt.split_gap == "0" ? 0 : *parse_duration(*opt.split_gap), true);
     }},
    {"--split", "SPLIT_DAY", "day: start a new trip at each change of date (in --time-zone's)",
     [](const Options& opt, Settings& s) { return opt.split && (s.track.split_day = true); }},
    {"--split-distance", "SPLIT_DISTANCE", "start a new trip where two records are further apart",
     [](const Options& opt, Settings& s) {
       return opt.split_distance &&
              (s.track.split_distance = *opt.split_distance == "0" ? 0 : *parse_distance(*opt.split_distance), true);
     }},
    {"--colour-by", "COLOUR_BY", "draw the path in colours by speed or elevation, or each trip in its own",
     [](const Options& opt, Settings& s) {
       return opt.colour_by && (read_colour_by(*opt.colour_by, s.track.colour_by), true);
     }},
    {"--facts", "FACTS", "each trip's distance, times, speeds, elevations and points in its description, and printed",
     [](const Options& opt, Settings& s) { return opt.facts && (s.track.facts = true); }},
    {"--simplify", "SIMPLIFY", "drop path vertices within TOLERANCE metres of the line through the rest",
     [](const Options& opt, Settings& s) {
       return opt.simplify && (s.track.simplify = *opt.simplify == "0" ? 0 : *parse_distance(*opt.simplify), true);
     }},
};

// The settings file's places in the order they are looked at, as --help
// names them (the manual page is made from it, so no one's own folders).
std::string settings_places_text() {
#ifdef _WIN32
  return "%APPDATA%\\gridpin\\setup.ini, setup.ini beside gridpin-convert.exe";
#else
  return "$XDG_CONFIG_HOME/gridpin/setup.ini (~/.config/gridpin/setup.ini), setup.ini beside the program, "
         "/etc/gridpin/setup.ini";
#endif
}

// Every option with the checks of its value, and last the checks of
// options together, which run once the whole command line is read.
void declare_options(CLI::App& app, Options& opt, Refusals& refusals) {
  app.name("gridpin-convert");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("-V,--version", "gridpin-convert " GRIDPIN_VERSION,
                       "print \"gridpin-convert VERSION\" and exit");
  app.get_formatter()->column_width(name_column);
  app.add_option("CSV_FILE", opt.files, "CSV files to convert; - reads standard input")->option_text("...");
  app.add_option("--type", opt.type, "output type (default points)")
      ->check(refusals.one_of("--type", {{"points", "points"}, {"line", "line"}, {"both", "both"}}))
      ->option_text("points|line|both");
  const std::string column_help =
      " column: the first field of that name; '' selects none (default: the recognised field)";
  for (const auto& [name, target] :
       {std::pair{"--lat", &opt.lat}, std::pair{"--lon", &opt.lon}, std::pair{"--elev", &opt.elev},
        std::pair{"--name", &opt.name}, std::pair{"--icon", &opt.icon}}) {
    const std::string what = std::string(name) == "--lat"    ? "latitude"
                             : std::string(name) == "--lon"  ? "longitude"
                             : std::string(name) == "--elev" ? "elevation"
                                                             : std::string(name + 2);
    app.add_option(name, *target, wrapped(what + column_help))->option_text("FIELD");
  }
  app.add_option("--icon-file", opt.icon_file, wrapped("every point's icon is PATH's file name"))->option_text("PATH");
  app.add_option("--fields", opt.fields, wrapped("fields in each description: all, none or NAME,NAME (default all)"))
      ->option_text("all|none|NAME,...");
  app.add_flag("--follow-ground", opt.follow_ground, "the path follows the ground");
  app.add_option("--line-color", opt.line_color)
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (hex8(v)) return std::nullopt;
        return "--line-color takes 8 hex digits (alpha, blue, green, red), such as ff0000ff; got \"" + v + "\"";
      }))
      ->option_text("AABBGGRR");
  app.add_option("--line-width", opt.line_width)
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (whole_number(v)) return std::nullopt;
        return "--line-width takes a whole number from -32768 to 32767; got \"" + v +
               "\", which is not a whole number in that range";
      }))
      ->option_text("N");
  app.add_option("--settings", opt.settings, wrapped("settings file (default: the first found, as below)"))
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (!v.empty()) return std::nullopt;
        return "--settings needs a file name";
      }))
      ->option_text("FILE");
  app.add_flag("--show-settings", opt.show_settings,
               wrapped("print the settings file read and every setting with its value and where it comes from "
                       "(the file, the default or an option), and exit"));
  app.add_option("--form", opt.form)
      ->check(refusals.one_of("--form", {{"2.0", "2.0"}, {"2.2", "2.2"}}))
      ->option_text("2.0|2.2");
  app.add_flag("--kmz", opt.kmz);
  app.add_option("--time", opt.time)->option_text("FIELD[,FIELD]");
  app.add_option("--time-zone", opt.time_zone)
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (read_zone(v)) return std::nullopt;
        return "--time-zone takes Z or an offset from UTC such as +02:00 or -05:30; got \"" + v + "\"";
      }))
      ->option_text("+HH:MM");
  const auto length_check = [&refusals](const char* option, std::optional<double> (*parse)(std::string_view),
                                        const char* examples) {
    return refusals.check([=](const std::string& v) -> std::optional<std::string> {
      if (v == "0" || parse(v)) return std::nullopt;
      return std::string(option) + " takes " + examples + "; got \"" + v + "\"";
    });
  };
  app.add_option("--split-gap", opt.split_gap)
      ->check(length_check("--split-gap", parse_duration, "a length of time with its unit, such as 30m, 2h or 1h30m"))
      ->option_text("DURATION");
  app.add_option("--split", opt.split)->check(refusals.one_of("--split", {{"day", "day"}}))->option_text("day");
  app.add_option("--split-distance", opt.split_distance)
      ->check(length_check("--split-distance", parse_distance, "a distance such as 1km, 500m or 0.5mi"))
      ->option_text("DISTANCE");
  app.add_option("--colour-by,--color-by", opt.colour_by)
      ->check(refusals.one_of("--colour-by",
                              {{"none", "none"}, {"speed", "speed"}, {"elevation", "elevation"}, {"trip", "trip"}}))
      ->option_text("WHAT");
  app.add_flag("--facts", opt.facts);
  app.add_option("--simplify", opt.simplify)
      ->check(length_check("--simplify", parse_distance, "a distance in metres such as 5 or 10m"))
      ->option_text("TOLERANCE");
  app.add_option("-o,--output", opt.output, wrapped("output path (only with one CSV_FILE); - writes standard output"))
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (!v.empty()) return std::nullopt;
        return "-o/--output needs a file name (or - for standard output)";
      }))
      ->option_text("FILE");
  app.add_option("--output-dir", opt.output_dir,
                 wrapped("write each output into the folder DIR instead of beside its CSV file"))
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        std::error_code e;
        // The name in UTF-8, as every path here, also on Windows.
        if (!v.empty() && std::filesystem::is_directory(std::filesystem::path(std::u8string(v.begin(), v.end())), e))
          return std::nullopt;
        return "--output-dir takes a folder that exists; \"" + v + "\" is none";
      }))
      ->option_text("DIR");
  app.add_option("--separator", opt.separator)
      ->check(refusals.one_of("--separator", {{",", ", (comma)"},
                                              {";", "; (semicolon)"},
                                              {"tab", "tab"},
                                              {"|", "| (bar)"},
                                              {"auto", "auto (chosen from the header line)"}}))
      ->option_text("SEP");
  app.add_option("--crs", opt.crs,
                 wrapped("the latitude and longitude fields hold a map grid's northing and easting in this "
                         "coordinate reference system"))
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        std::string error;
        if (Projection::to_wgs84(v, error)) return std::nullopt;
        return "--crs: " + error;
      }))
      ->option_text("EPSG:NNNNN");
  app.add_flag("-q,--quiet", opt.quiet,
               wrapped("say only what went wrong: no counts, no list of faulty lines, no settings warnings"));

  app.callback([&opt, &refusals] {
    if (refusals.first) throw UsageError(*refusals.first);
    if (opt.output && opt.output_dir) throw UsageError("-o/--output and --output-dir cannot be given together");
    if (opt.output && opt.files.size() > 1) throw UsageError("-o/--output works with one CSV_FILE only");
  });
}

// The help of the options that stand for a setting, with the value they
// default to, as the settings file sets it.
void describe_setting_options(CLI::App& app, const Settings& settings) {
  for (const SettingOption& o : setting_options) {
    const SettingKey* key = find_setting_key(o.key);
    const std::string value = key->shown(settings);
    app.get_option(o.option)->description(wrapped(std::string(o.help) + " (default: " + std::string(key->key) +
                                                  (value.empty() ? " empty" : "=" + value) + ")"));
  }
}

// The settings' places and three examples. The file that was read is
// --show-settings' to say: the manual page is made from this help.
std::string help_footer() {
  return wrapped("Settings are read from the first of " + settings_places_text() +
                     "; the defaults above are the ones it sets. gridpin-convert --show-settings shows which file "
                     "was read and where each setting comes from.",
                 80) +
         "\n\n"
         "Examples:\n"
         "  gridpin-convert log.csv\n"
         "      writes log.kml beside log.csv, one placemark for each record\n"
         "  gridpin-convert --type both --fields NAME,TIME --output-dir kml logs/*.csv\n"
         "      a path and its points for each log, written into the folder kml\n"
         "  zcat log.csv.gz | gridpin-convert --form 2.2 - > log.kml\n"
         "      KML 2.2 from standard input to standard output";
}

// CLI11's own errors in this program's words: what is wrong and what to
// do, with the options' names as the user wrote them.
std::string usage_message(const CLI::App& app, const CLI::ParseError& e) {
  const std::vector<std::string> unknown = app.remaining();
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    return (unknown.size() == 1 ? "unknown option " : "unknown options ") + list +
           "; gridpin-convert --help lists the options";
  }
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && what.find(": ") != std::string::npos)
    return what.substr(0, what.find(": ")) + " needs a value; gridpin-convert --help says which";
  return what + "; gridpin-convert --help lists the options";
}

// The settings file read and every setting: its value and where the value
// comes from.
void show_settings(const Settings& settings, const std::vector<std::pair<std::string_view, std::string>>& options,
                   const std::vector<std::string>& places) {
  std::string looked_for;
  for (const std::string& place : places) looked_for += (looked_for.empty() ? "" : ", ") + place;
  std::cout << "settings file: " << (settings.file.empty() ? "none (looked for " + looked_for + ")" : settings.file)
            << '\n';
  std::size_t width = 0;
  for (const SettingKey& key : setting_keys()) width = std::max(width, key.key.size() + 1 + key.shown(settings).size());
  for (const SettingKey& key : setting_keys()) {
    std::string origin = "default";
    if (auto o = std::find_if(options.begin(), options.end(), [&](const auto& x) { return x.first == key.key; });
        o != options.end()) {
      origin = "option " + o->second;
    } else if (auto f = std::find_if(settings.from_file.begin(), settings.from_file.end(),
                                     [&](const Settings::FromFile& x) { return x.key == key.key; });
               f != settings.from_file.end()) {
      origin = "file, line " + std::to_string(f->line);
    }
    const std::string line = std::string(key.key) + "=" + key.shown(settings);
    std::cout << line << std::string(width + 2 - line.size(), ' ') << origin << '\n';
  }
}

// The options that stand for a setting, applied to it; the keys they set,
// each with the option that set it.
std::vector<std::pair<std::string_view, std::string>> apply_options(const Options& opt, Settings& s) {
  std::vector<std::pair<std::string_view, std::string>> set;
  for (const SettingOption& o : setting_options)
    if (o.apply(opt, s)) set.emplace_back(o.key, o.option);
  return set;
}

// What -o names must not say another kind of file than is written: Google
// Earth and other readers know a KMZ archive by its .kmz and a document by
// its .kml, and refuse a zip named .kml or a document named .kmz. Other
// names (a device, given.zip) are the user's to choose, as ever.
std::optional<std::string> output_name_problem(const Options& opt, const Settings& settings,
                                               const std::vector<std::pair<std::string_view, std::string>>& set) {
  if (!opt.output) return std::nullopt;
  const bool from_option = std::any_of(set.begin(), set.end(), [](const auto& s) { return s.first == "KMZ"; });
  const std::string why = from_option ? "--kmz" : "KMZ=1 in " + settings.file;
  const std::string_view ending = extension(*opt.output);
  if (settings.kmz && *opt.output == standard_stream)
    return why + " cannot write standard output: a zip archive is completed by going back to its start";
  if (settings.kmz && ascii_iequal(ending, ".kml"))
    return why + " asks for a KMZ archive, whose name ends in .kmz, not .kml: -o " + *opt.output +
           " would hold a zip that every reader refuses";
  if (!settings.kmz && ascii_iequal(ending, ".kmz"))
    return "-o " + *opt.output + " names a KMZ archive, but the document is KML: add --kmz, or name it .kml";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Windows passes the arguments in UTF-16; everything here is UTF-8.
  gridpin::Utf8Arguments utf8_args = gridpin::start_win32_console();
  argc = utf8_args.argc();
  argv = utf8_args.argv();
#endif
#ifndef _WIN32
  // A standard stream that was closed (`>&-`) keeps its number taken, by a
  // file that can be neither read nor written: else the next file this
  // program opens would get it, and the document meant for standard output
  // would go into that file. Writes to it fail and are reported.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_PATH) != fd) return exit_failed;
#endif
  Options opt;
  CLI::App app{
      "Converts CSV files of positions into KML files for Google Earth.\n"
      "Each CSV_FILE is written beside itself as a .kml file (lower-case name)."};
  Refusals refusals;
  declare_options(app, opt, refusals);
  Start start;
  const auto settings_for = [&]() {
    return read_settings(start.fso,
                         find_settings_file(start.fso, opt.settings.value_or(""), settings_places(start.fso)));
  };
  // Until the settings are read, the help shows the defaults.
  describe_setting_options(app, Settings{});
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // The options are read by now: the help shows the defaults of the
    // settings file they name, or of the one found.
    const Settings settings = settings_for();
    describe_setting_options(app, settings);
    app.footer(help_footer());
    std::cout << app.help();
    return exit_ok;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const UsageError& e) {
    say(e.what());
    return exit_usage;
  } catch (const CLI::ParseError& e) {
    say(usage_message(app, e));
    hint_at_dash_names(argc, argv);
    return exit_usage;
  }
  if (opt.files.empty() && !opt.show_settings) {
    say("no CSV_FILE to convert: name one or more CSV files, or - for standard input; gridpin-convert --help "
        "shows how");
    return exit_usage;
  }

  start.quiet = opt.quiet;
  if (opt.settings) {
    // A settings file named on the command line must be there; only the
    // default one may be missing.
    if (auto opened = start.fso.OpenTextFile(*opt.settings); !opened) {
      say(opened.error());
      return exit_usage;
    }
  }
  start.settings = settings_for();
  if (!start.quiet || opt.show_settings)
    for (const std::string& warning : start.settings.warnings) say(warning);
  const auto set_by_options = apply_options(opt, start.settings);
  if (opt.show_settings) {
    show_settings(start.settings, set_by_options, settings_candidates(settings_places(start.fso)));
    return std::cout.flush() ? exit_ok : exit_failed;
  }
  // Said before any file is read, as a run would say it for each file.
  if (start.settings.kmz && !kmz_available()) {
    say((opt.kmz ? std::string("--kmz") : "KMZ=1 in " + start.settings.file) + ": " + kmz_unavailable_reason());
    return exit_usage;
  }
  if (const auto problem = output_name_problem(opt, start.settings, set_by_options)) {
    say(*problem);
    return exit_usage;
  }
  // The colour is used as the window shows it: a text that is too short
  // is mended there, and so it is here.
  start.line_color = normalise_colour(start.settings.line_color);

  start.fso.standard_streams = true;
  // One command, one look for leftovers in each folder it writes to.
  start.fso.clean_each_folder_once = true;
  const bool document_on_stdout =
      opt.output ? *opt.output == standard_stream
                 : std::find(opt.files.begin(), opt.files.end(), standard_stream) != opt.files.end();
  if (document_on_stdout) start.summary = &std::cerr;
    // A reader that goes away (`| head`) makes writes fail with EPIPE, which
    // ends the command once its run has cleaned up, rather than killing the
    // program in the middle of a write.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  remove_temporaries_on_signals();

  start.many_files = opt.files.size() > 1;
  Written written;
  int status = exit_ok;
  for (const std::string& file : opt.files) {
    try {
      status = std::max(status, convert(opt, start, file, written));
    } catch (const std::bad_alloc&) {
      say("Not enough memory to convert " + start.fso.shown_name(file));
      status = std::max(status, exit_failed);
    } catch (const std::exception& e) {
      say("Cannot convert " + start.fso.shown_name(file) + ": " + e.what());
      status = std::max(status, exit_failed);
    }
  }
  return status;
}
