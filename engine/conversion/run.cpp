#include "conversion/run.h"

#include <cstdlib>

#include "conversion/paths.h"
#include "csv/normaliser.h"
#include "kml/kml_writer.h"
#include "number/number.h"
#include "textfile/textfile.h"

namespace gridpin {

double Progress::fraction() const {
  if (passes <= 0) return 1;
  double in_pass = bytes_total ? static_cast<double>(bytes_done) / static_cast<double>(bytes_total) : 1;
  if (in_pass > 1) in_pass = 1;
  return (static_cast<double>(pass - 1) + in_pass) / passes;
}

std::string RunReport::processed_text() const {
  std::string s = "Processed ";
  append_integer(s, processed());
  s += " records";
  return s;
}

std::string RunReport::finished_text() const { return "Finished!\r\n\r\n" + processed_text(); }

std::string RunReport::problem_text() const {
  std::string s;
  for (const std::string& p : problems) {
    s += p;
    s += "\r\n";
  }
  return s;
}

namespace {

constexpr std::uint64_t progress_step = 1 << 20;

enum class PassKind { points, path };

class Run {
 public:
  Run(ConversionState& state, const Selections& sel, const ProgressHook& progress, RunReport& report)
      : state_(state), sel_(sel), progress_(progress), report_(report) {}

  void go();

 private:
  bool refuse(std::string message) {
    report_.outcome = RunReport::Outcome::refused;
    report_.message = std::move(message);
    return false;
  }
  bool fail(std::string message) {
    report_.outcome = RunReport::Outcome::failed;
    report_.message = std::move(message);
    return false;
  }
  bool check_selections();
  bool open_input(std::unique_ptr<TextReader>& file_ro);
  bool pass(PassKind kind, TextReader& file_ro, KmlWriter& kml, TextWriter& file_kml, int number, int passes);
  void problem(std::uint64_t line_number);

  ConversionState& state_;
  const Selections& sel_;
  const ProgressHook& progress_;
  RunReport& report_;
  bool cancelled_ = false;
  bool report_problems_ = true;
  FileStamp first_stamp_;
  bool have_stamp_ = false;
};

bool Run::check_selections() {
  if (sel_.Text1.empty() || sel_.Text1 == prompt_text) return refuse("Please select a CSV file");
  auto selected = [&](position_t p) { return p >= 0 && p < state_.header_item_count; };
  if (!selected(sel_.LAT_COL) || !selected(sel_.LON_COL))
    return refuse("Please select the latitude and longitude fields before converting.");
  report_.input_path = sel_.Text1;
  report_.output_path = sel_.output_path.empty() ? output_path_for(sel_.Text1) : sel_.output_path;
  if (state_.fso->same_file(report_.input_path, report_.output_path))
    return refuse("Cannot convert " + report_.input_path + ": the KML file would replace the CSV file itself (" +
                  report_.output_path + "). Rename the CSV file so that its name ends in .csv, or choose another "
                  "output file.");
  return true;
}

bool Run::open_input(std::unique_ptr<TextReader>& file_ro) {
  Opened<TextReader> opened = state_.fso->OpenTextFile(sel_.Text1);
  if (!opened) return fail(opened.error);
  file_ro = std::move(opened.file);
  // The path pass reads the file again; it must be the file the point pass read.
  if (have_stamp_ && !(file_ro->stamp() == first_stamp_))
    return fail(sel_.Text1 + " changed during the conversion. Try again once it is complete.");
  first_stamp_ = file_ro->stamp();
  have_stamp_ = true;
  // The header line was analysed when the file was chosen; here it is skipped.
  if (!file_ro->AtEndOfStream()) file_ro->ReadLine();
  if (file_ro->failed()) return fail(file_ro->error());
  return true;
}

void Run::problem(std::uint64_t line_number) {
  ++report_.problem_count;
  if (report_.problem_count <= max_problem_lines) {
    std::string s = "Item count problem on line #";
    append_integer(s, static_cast<std::int64_t>(line_number));
    report_.problems.push_back(std::move(s));
  }
}

bool Run::pass(PassKind kind, TextReader& file_ro, KmlWriter& kml, TextWriter& file_kml, int number, int passes) {
  const count_t fields_wanted = state_.header_item_count;
  // Both mode thins the points: only every poi_interval-th fitting record is
  // offered. 0 acts as 1, a negative interval as its absolute value.
  const count_t interval = sel_.type == OutputType::both ? std::max<count_t>(1, std::abs(state_.poi_interval)) : 1;
  count_t record_index = 0;
  std::string record;
  std::uint64_t next_report = progress_step;
  Progress progress{number, passes, 0, file_ro.stamp().size};

  while (!file_ro.AtEndOfStream()) {
    std::string_view line = file_ro.ReadLine();
    if (file_ro.bytes_read() >= next_report) {
      next_report = file_ro.bytes_read() + progress_step;
      if (file_kml.failed()) break;
      progress.bytes_done = file_ro.bytes_read();
      if (progress_ && !progress_(progress)) {
        cancelled_ = true;
        return false;
      }
    }
    if (line.empty()) continue;
    if (fix_csv_data(line, fields_wanted, record) != fields_wanted) {
      // Each faulty line is reported once per run, by the first pass.
      if (report_problems_) problem(file_ro.line_number());
      continue;
    }
    if (kind == PassKind::points) {
      if (record_index % interval == 0 && kml.process_csv_point(record)) ++state_.csv_line_count_p;
      ++record_index;
    } else if (kml.process_csv_line(record)) {
      ++state_.csv_line_count_l;
    }
  }
  if (file_ro.failed()) return fail(file_ro.error());
  if (file_kml.failed()) return fail(file_kml.error());
  report_problems_ = false;
  return true;
}

void Run::go() {
  if (!check_selections()) return;
  const bool points = sel_.type != OutputType::line;
  const bool path = sel_.type != OutputType::points;
  const int passes = points && path ? 2 : 1;

  std::unique_ptr<TextReader> file_ro;
  if (!open_input(file_ro)) return;
  Opened<TextWriter> opened = state_.fso->CreateTextFile(report_.output_path);
  if (!opened) {
    fail(opened.error);
    return;
  }
  TextWriter& file_kml = *opened.file;
  KmlWriter kml(state_, sel_, file_kml);

  kml.start_kml();
  state_.csv_line_count_p = 0;
  state_.csv_line_count_l = 0;
  int number = 1;
  if (points && !pass(PassKind::points, *file_ro, kml, file_kml, number++, passes)) {
    if (cancelled_) report_.outcome = RunReport::Outcome::cancelled, report_.message = "Conversion cancelled";
    return;
  }
  if (path) {
    if (points && !open_input(file_ro)) return;
    kml.prepare_linestring();
    if (!pass(PassKind::path, *file_ro, kml, file_kml, number, passes)) {
      if (cancelled_) report_.outcome = RunReport::Outcome::cancelled, report_.message = "Conversion cancelled";
      return;
    }
    kml.end_linestring();
  }
  kml.end_kml();
  file_ro.reset();
  if (!file_kml.close()) {
    fail(file_kml.error());
    return;
  }
  report_.outcome = RunReport::Outcome::finished;
  if (report_.problem_count > max_problem_lines) {
    std::string s = "... and ";
    append_integer(s, report_.problem_count - max_problem_lines);
    s += " more lines with an item count problem";
    report_.problems.push_back(std::move(s));
  }
}

}  // namespace

RunReport run_conversion(ConversionState& state, const Selections& selections, const ProgressHook& progress) {
  RunReport report;
  Run run(state, selections, progress, report);
  run.go();
  report.csv_line_count_p = state.csv_line_count_p;
  report.csv_line_count_l = state.csv_line_count_l;
  return report;
}

}  // namespace gridpin
