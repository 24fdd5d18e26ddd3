/*
 * Chains the conversion's steps over one in-memory file system and keeps each stage's result in a
 * single Converted, which is filled in even after a refusal.
 */
#include "convert.h"

#include "gridpin/settings.h"

namespace gridpin::test {

Converted convert_in_memory(const std::string& csv, const std::optional<std::string>& ini,
                            const ConvertOptions& options) {
  Converted c;
  c.fs.files[csv_path] = csv;
  if (ini) c.fs.files[ini_path] = *ini;
  c.settings = read_settings(c.fs, ini_path);
  // Comes after the settings are read, so a fault injected here can reach the header load and the
  // run, but not the settings.
  if (options.prepare) options.prepare(c.fs);
  c.header = load_header(c.fs, csv_path, c.settings);
  c.selections = default_selections(c.header.info, c.settings, csv_path);
  c.selections.type = options.type;
  // Runs after the type is set, so it can override it, and even when the header has a problem.
  if (options.adjust) options.adjust(c.selections);
  if (c.header.problem) {
    c.report.outcome = RunReport::Outcome::refused;
    c.report.message = *c.header.problem;
  } else {
    c.report = run_conversion(c.fs, c.header.info, c.settings, c.selections, options.progress, options.tuning);
  }
  auto out = c.fs.files.find(kml_path);
  c.kml = out == c.fs.files.end() ? "(no file)" : out->second;
  return c;
}

}  // namespace gridpin::test
