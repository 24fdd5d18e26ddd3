#pragma once
// One whole conversion held in memory, as the programs make it: settings
// read, header analysed, the selections a freshly chosen file gets, then
// the run. Tests change what they need through `adjust`.

#include <functional>
#include <optional>
#include <string>

#include "gridpin/header.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/run.h"
#include "gridpin/state.h"

namespace gridpin::test {

/// Where convert_in_memory puts its files.
inline constexpr const char* csv_path = "/logs/log.csv";
inline constexpr const char* kml_path = "/logs/log.kml";
inline constexpr const char* ini_path = "/prog/setup.ini";

struct Converted {
  MemoryFileSystem fs;
  Settings settings;
  HeaderLoad header;
  Selections selections;
  RunReport report;
  /// The document written, or "(no file)".
  std::string kml;
};

struct ConvertOptions {
  OutputType type = OutputType::points;
  /// Called with the file system before the header is read (faults to
  /// inject), and with the selections before the run.
  std::function<void(MemoryFileSystem&)> prepare;
  std::function<void(Selections&)> adjust;
  ProgressHook progress;
  RunTuning tuning;
};

/// Converts `csv` with `ini` as setup.ini (none: no settings file). A
/// header that cannot be read leaves the run undone: header.problem says
/// why and report is a refusal with that message.
Converted convert_in_memory(const std::string& csv, const std::optional<std::string>& ini = std::nullopt,
                            const ConvertOptions& options = {});

}  // namespace gridpin::test
