// gridpin-convert: the command-line converter. Same engine, same start-up
// and the same defaults as the window right after a file is chosen.

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gridpin/colour.h"
#include "gridpin/colour_scale.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/run.h"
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
  std::optional<std::string> form;
  bool kmz = false;
  std::optional<std::string> time;
  std::optional<std::string> time_zone;
  std::optional<std::string> separator;
  std::optional<std::string> split_gap, split, split_distance, colour_by, simplify;
  bool facts = false;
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
  explicit TerminalProgress(std::string file) : file_(std::move(file)), shown_(isatty(STDERR_FILENO) == 1) {}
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
  // Where "Processed N records" goes: stderr once standard output carries
  // a document, which must be all it holds.
  std::ostream* summary = &std::cout;
  bool many_files = false;
  Settings settings;
  std::string line_color;
  std::int16_t line_width = 1;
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
  const HeaderInfo& header = load.info;
  Selections sel = default_selections(header, start.settings, file);
  sel.line_color = start.line_color;
  sel.line_width = start.line_width;
  const FieldIndex names(header);
  if (!resolve(opt.lat, "--lat", names, file, sel.LAT_COL) || !resolve(opt.lon, "--lon", names, file, sel.LON_COL) ||
      !resolve(opt.elev, "--elev", names, file, sel.ELEV_COL) ||
      !resolve(opt.name, "--name", names, file, sel.NAME_COL) ||
      !resolve(opt.icon, "--icon", names, file, sel.ICON_COL) || !resolve_fields(opt.fields, names, file, sel.FIELDS))
    return exit_usage;
  if (opt.form) sel.kml_form = *opt.form == "2.2" ? KmlForm::kml22 : KmlForm::kml20;
  if (opt.kmz) sel.kmz = true;
  if (opt.time_zone) sel.time_zone = *read_zone(*opt.time_zone);
  if (opt.time) {
    // Named time fields must be in the header, like any other column.
    sel.time_fields = *opt.time;
    if (*opt.time != "none") {
      const std::size_t comma = opt.time->find(',');
      position_t ignored = no_position;
      if (!resolve(opt.time->substr(0, comma), "--time", names, file, ignored) ||
          (comma != std::string::npos && !resolve(opt.time->substr(comma + 1), "--time", names, file, ignored)))
        return exit_usage;
    }
  }
  // Trips, colours, facts and simplification, each over what the settings
  // gave; the values were checked when they were read.
  TrackChoices& track = sel.track;
  if (opt.split_gap) track.split_gap = *opt.split_gap == "0" ? 0 : *parse_duration(*opt.split_gap);
  if (opt.split) track.split_day = true;
  if (opt.split_distance) track.split_distance = *opt.split_distance == "0" ? 0 : *parse_distance(*opt.split_distance);
  if (opt.colour_by) read_colour_by(*opt.colour_by, track.colour_by);
  if (opt.facts) track.facts = true;
  if (opt.simplify) track.simplify = *opt.simplify == "0" ? 0 : *parse_distance(*opt.simplify);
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

  RunReport report;
  {
    TerminalProgress progress(shown);
    report = run_conversion(start.fso, header, start.settings, sel, progress.hook());
  }
  for (const std::string& p : report.problems) std::cerr << p << '\n';
  if (report.not_a_number_count != 0) std::cerr << report.not_a_number_text() << '\n';
  if (!report.finished()) {
    say(report.message);
    return exit_failed;
  }
  // The facts of each trip, before the count, to where the count goes.
  if (sel.track.facts && sel.type != OutputType::points) {
    for (const RunReport::Trip& trip : report.trips) {
      if (start.many_files) *start.summary << shown << ": ";
      *start.summary << trip.name << '\n';
      for (const auto& [label, value] : trip.facts) *start.summary << "  " << label << ": " << value << '\n';
    }
    if (report.trip_count > static_cast<count_t>(report.trips.size()))
      *start.summary << "(and " << report.trip_count - static_cast<count_t>(report.trips.size()) << " more trips)\n";
  }
  // With several files, each count says which file it is for.
  if (start.many_files) *start.summary << shown << ": ";
  written.emplace_back(report.output_path, file);
  *start.summary << report.processed_text() << '\n' << std::flush;
  if (!*start.summary) {
    say("Cannot write the count for " + shown + " to " +
        (start.summary == &std::cout ? "standard output" : "standard error") + ": " + std::strerror(errno));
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
// line is read: --help still helps, and a missing CSV_FILE is named before
// any value is.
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
};

// Every option with the checks of its value, and last the checks of
// options together, which run once the whole command line is read.
void declare_options(CLI::App& app, Options& opt, Refusals& refusals) {
  app.name("gridpin-convert");
  app.set_version_flag("-V,--version", "gridpin-convert " GRIDPIN_VERSION);
  app.add_option("CSV_FILE", opt.files, "CSV files to convert; - reads standard input")->required();
  app.add_option("--type", opt.type, "output type: points, line or both (default points)")
      ->check(CLI::IsMember({"points", "line", "both"}));
  const char* column_help =
      "column by header name, exact match, first field of that name; '' selects none; "
      "default: the recognised field";
  app.add_option("--lat", opt.lat, std::string("latitude ") + column_help)->option_text("FIELD");
  app.add_option("--lon", opt.lon, std::string("longitude ") + column_help)->option_text("FIELD");
  app.add_option("--elev", opt.elev, std::string("elevation ") + column_help)->option_text("FIELD");
  app.add_option("--name", opt.name, std::string("name ") + column_help)->option_text("FIELD");
  app.add_option("--icon", opt.icon, std::string("icon ") + column_help)->option_text("FIELD");
  app.add_option("--icon-file", opt.icon_file, "every point's icon is PATH's file name")->option_text("PATH");
  app.add_option("--fields", opt.fields, "fields in each description: all, none or NAME,NAME (default all)");
  app.add_flag("--follow-ground", opt.follow_ground, "the path follows the ground");
  app.add_option("--line-color", opt.line_color, "path colour, 8 hex digits AABBGGRR")
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (hex8(v)) return std::nullopt;
        return "--line-color takes 8 hex digits (alpha, blue, green, red), such as ff0000ff; got \"" + v + "\"";
      }))
      ->option_text("AABBGGRR");
  app.add_option("--line-width", opt.line_width, "path width, a whole number")
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (whole_number(v)) return std::nullopt;
        return "--line-width takes a whole number from -32768 to 32767; got \"" + v +
               "\", which is not a whole number in that range";
      }))
      ->option_text("N");
  app.add_option("--settings", opt.settings,
                 "settings file (default: the first of setup.ini beside the program, "
                 "$XDG_CONFIG_HOME/gridpin/setup.ini, /etc/gridpin/setup.ini)")
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (!v.empty()) return std::nullopt;
        return "--settings needs a file name";
      }))
      ->option_text("FILE");
  app.add_option("--form", opt.form, "document form: 2.0 (default) or 2.2 (OGC KML 2.2 with data fields and times)")
      ->check(CLI::IsMember({"2.0", "2.2"}));
  app.add_flag("--kmz", opt.kmz, "write a .kmz archive (doc.kml and a picked icon image)");
  app.add_option("--time", opt.time, "time stamps from FIELD or DATE_FIELD,TIME_FIELD; none: no time (2.2 only)")
      ->option_text("FIELD[,FIELD]");
  app.add_option("--time-zone", opt.time_zone, "offset of the file's times from UTC, Z or +HH:MM (default Z)")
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
  app.add_option("--split-gap", opt.split_gap, "start a new trip where two records are further apart in time")
      ->check(length_check("--split-gap", parse_duration, "a length of time with its unit, such as 30m, 2h or 1h30m"))
      ->option_text("DURATION");
  app.add_option("--split", opt.split, "day: start a new trip at each change of date (in --time-zone's)")
      ->check(CLI::IsMember({"day"}))
      ->option_text("day");
  app.add_option("--split-distance", opt.split_distance, "start a new trip where two records are further apart")
      ->check(length_check("--split-distance", parse_distance, "a distance such as 1km, 500m or 0.5mi"))
      ->option_text("DISTANCE");
  app.add_option("--colour-by,--color-by", opt.colour_by,
                 "draw the path in colours by speed or elevation, or each trip in its own (default none)")
      ->check(CLI::IsMember({"none", "speed", "elevation", "trip"}))
      ->option_text("WHAT");
  app.add_flag("--facts", opt.facts,
               "each trip's distance, times, speeds, elevations and points in its description, and printed");
  app.add_option("--simplify", opt.simplify, "drop path vertices within TOLERANCE metres of the line through the rest")
      ->check(length_check("--simplify", parse_distance, "a distance in metres such as 5 or 10m"))
      ->option_text("TOLERANCE");
  app.add_option("-o,--output", opt.output, "output path (only with one CSV_FILE); - writes standard output")
      ->check(refusals.check([](const std::string& v) -> std::optional<std::string> {
        if (!v.empty()) return std::nullopt;
        return "-o/--output needs a file name (or - for standard output)";
      }))
      ->option_text("FILE");
  app.add_option("--separator", opt.separator, "field separator: , ; tab | or auto (default: CSV_SEPARATOR, auto)")
      ->check(CLI::IsMember({",", ";", "tab", "|", "auto"}))
      ->option_text("SEP");

  app.callback([&opt, &refusals] {
    if (refusals.first) throw UsageError(*refusals.first);
    if (opt.kmz && opt.output && *opt.output == standard_stream)
      throw UsageError("--kmz cannot write standard output: a zip archive is completed by going back to its start");
    if (opt.output && opt.files.size() != 1) throw UsageError("-o/--output works with one CSV_FILE only");
  });
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Windows passes the arguments in UTF-16; everything here is UTF-8.
  gridpin::Utf8Arguments utf8_args = gridpin::start_win32_console();
  argc = utf8_args.argc();
  argv = utf8_args.argv();
#endif
  Options opt;
  CLI::App app{
      "Converts CSV files of positions into KML files for Google Earth.\n"
      "Each CSV_FILE is written beside itself as a .kml file (lower-case name)."};
  Refusals refusals;
  declare_options(app, opt, refusals);
  try {
    app.parse(argc, argv);
  } catch (const UsageError& e) {
    say(e.what());
    return exit_usage;
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    if (code != 0) hint_at_dash_names(argc, argv);
    return code == 0 ? exit_ok : exit_usage;
  }

  Start start;
  if (opt.settings) {
    // A settings file named on the command line must be there; only the
    // default one may be missing.
    if (auto opened = start.fso.OpenTextFile(*opt.settings); !opened) {
      say(opened.error);
      return exit_usage;
    }
  }
  start.settings = read_settings(start.fso, find_settings_file(opt.settings.value_or(""), settings_places()));
  if (opt.separator) start.settings.csv_separator = *parse_separator(*opt.separator);
  // The colour is used as the window shows it: a text that is too short
  // is mended there, and so it is here.
  start.line_color = normalise_colour(opt.line_color ? *opt.line_color : start.settings.line_color);
  start.line_width = opt.line_width ? *whole_number(*opt.line_width) : start.settings.line_width;

  start.fso.standard_streams = true;
  const bool document_on_stdout =
      opt.output ? *opt.output == standard_stream
                 : std::find(opt.files.begin(), opt.files.end(), standard_stream) != opt.files.end();
  if (document_on_stdout) start.summary = &std::cerr;
    // A reader that goes away (`| head`) makes writes fail with EPIPE, which
    // is reported and ends the file, rather than killing the program.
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
