// gridpin-convert: the command-line converter. Same engine, same start-up
// and the same defaults as the window right after a file is chosen.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/header.h"
#include "gridpin/header.h"
#include "gridpin/colour.h"
#include "gridpin/settings.h"
#include "gridpin/disk_file_system.h"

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
  std::optional<int> line_width;
  std::optional<std::string> settings;
  std::optional<std::string> output;
  std::optional<std::string> separator;
};

void say(const std::string& text) { std::cerr << "gridpin-convert: " << text << '\n'; }

std::string field_list(const HeaderInfo& header) {
  std::string s;
  for (const std::string& f : header.header) s += (s.empty() ? "\"" : ", \"") + f + "\"";
  return s.empty() ? "(none)" : s;
}

// A column by header name: the first field of that name; '' selects none.
bool resolve(const std::optional<std::string>& wanted, const char* option, const HeaderInfo& header,
             const std::string& file, position_t& column) {
  if (!wanted) return true;
  if (wanted->empty()) {
    column = no_position;
    return true;
  }
  for (std::size_t i = 0; i < header.header.size(); ++i) {
    if (header.header[i] == *wanted) {
      column = static_cast<position_t>(i);
      return true;
    }
  }
  say(file + " has no field named \"" + *wanted + "\" for " + option + "; its fields are: " + field_list(header));
  return false;
}

bool resolve_fields(const std::string& wanted, const HeaderInfo& header, const std::string& file,
                    std::vector<bool>& fields) {
  if (wanted == "all") return true;
  fields.assign(header.header.size(), false);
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
      int percent = static_cast<int>(p.fraction() * 100);
      if (percent == last_percent_) return true;
      last_percent_ = percent;
      std::fprintf(stderr, "\r%s: %d%%", file_.c_str(), percent);
      drawn_ = true;
      return true;
    };
  }

 private:
  std::string file_;
  bool shown_;
  bool drawn_ = false;
  int last_percent_ = -1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// What every file of one command starts from.
struct Start {
  DiskFileSystem fso;
  Settings settings;
  std::string line_color;
  std::int16_t line_width = 1;
};

int convert(const Options& opt, Start& start, const std::string& file) {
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
  if (!resolve(opt.lat, "--lat", header, file, sel.LAT_COL) || !resolve(opt.lon, "--lon", header, file, sel.LON_COL) ||
      !resolve(opt.elev, "--elev", header, file, sel.ELEV_COL) ||
      !resolve(opt.name, "--name", header, file, sel.NAME_COL) ||
      !resolve(opt.icon, "--icon", header, file, sel.ICON_COL) ||
      !resolve_fields(opt.fields, header, file, sel.FIELDS))
    return exit_usage;
  if (opt.icon_file) {
    sel.global_paddle = getFileName(*opt.icon_file);
    sel.ICON_COL = header.header_item_count;  // the "<Browse>" entry follows the fields
    sel.ICON_COL_browse = true;
  }
  if (sel.LAT_COL == no_position || sel.LON_COL == no_position) {
    say(file + ": no latitude or longitude field was recognised; name them with --lat and --lon. Its fields are: " +
        field_list(header) + hint);
    return exit_failed;
  }
  sel.type = opt.type == "line" ? OutputType::line : opt.type == "both" ? OutputType::both : OutputType::points;
  sel.opt_tess = opt.follow_ground;
  if (opt.output) sel.output_path = *opt.output;

  RunReport report;
  {
    TerminalProgress progress(file);
    report = run_conversion(start.fso, header, start.settings, sel, progress.hook());
  }
  for (const std::string& p : report.problems) std::cerr << p << '\n';
  if (report.not_a_number_count != 0) std::cerr << report.not_a_number_text() << '\n';
  if (!report.finished()) {
    say(report.message);
    return exit_failed;
  }
  std::cout << report.processed_text() << '\n';
  return exit_ok;
}

bool hex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  CLI::App app{"Converts CSV files of positions into KML files for Google Earth.\n"
               "Each CSV_FILE is written beside itself as a .kml file (lower-case name)."};
  app.name("gridpin-convert");
  app.add_option("CSV_FILE", opt.files, "CSV files to convert")->required();
  app.add_option("--type", opt.type, "output type: points, line or both (default points)")
      ->check(CLI::IsMember({"points", "line", "both"}));
  const char* column_help = "column by header name, exact match, first field of that name; '' selects none; "
                            "default: the recognised field";
  app.add_option("--lat", opt.lat, std::string("latitude ") + column_help)->option_text("FIELD");
  app.add_option("--lon", opt.lon, std::string("longitude ") + column_help)->option_text("FIELD");
  app.add_option("--elev", opt.elev, std::string("elevation ") + column_help)->option_text("FIELD");
  app.add_option("--name", opt.name, std::string("name ") + column_help)->option_text("FIELD");
  app.add_option("--icon", opt.icon, std::string("icon ") + column_help)->option_text("FIELD");
  app.add_option("--icon-file", opt.icon_file, "every point's icon is PATH's file name")->option_text("PATH");
  app.add_option("--fields", opt.fields, "fields in each description: all, none or NAME,NAME (default all)");
  app.add_flag("--follow-ground", opt.follow_ground, "the path follows the ground");
  app.add_option("--line-color", opt.line_color, "path colour, 8 hex digits AABBGGRR")->option_text("AABBGGRR");
  app.add_option("--line-width", opt.line_width, "path width")->check(CLI::Range(-32768, 32767))->option_text("N");
  app.add_option("--settings", opt.settings, "settings file (default: setup.ini beside the program)")
      ->option_text("FILE");
  app.add_option("-o,--output", opt.output, "output path (only with one CSV_FILE)")->option_text("FILE");
  app.add_option("--separator", opt.separator, "field separator: , ; tab | or auto (default: CSV_SEPARATOR, auto)")
      ->check(CLI::IsMember({",", ";", "tab", "|", "auto"}))
      ->option_text("SEP");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? exit_ok : exit_usage;
  }
  if (opt.line_color && !hex8(*opt.line_color)) {
    say("--line-color takes 8 hex digits (alpha, blue, green, red), such as ff0000ff; got \"" + *opt.line_color +
        "\"");
    return exit_usage;
  }
  if (opt.output && opt.files.size() != 1) {
    say("-o/--output works with one CSV_FILE only");
    return exit_usage;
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
  start.settings = read_settings(start.fso, opt.settings ? *opt.settings : default_settings_path());
  if (opt.separator) start.settings.csv_separator = *parse_separator(*opt.separator);
  // The colour is used as the window shows it: a text that is too short
  // is mended there, and so it is here.
  start.line_color = normalise_colour(opt.line_color ? *opt.line_color : start.settings.line_color);
  start.line_width = opt.line_width ? static_cast<std::int16_t>(*opt.line_width) : start.settings.line_width;

  int status = exit_ok;
  for (const std::string& file : opt.files) status = std::max(status, convert(opt, start, file));
  return status;
}
