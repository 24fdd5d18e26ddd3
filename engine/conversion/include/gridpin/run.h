#pragma once
// The conversion run: one CSV file into one KML file, in up to two passes
// (both mode on the plain path) or in one read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gridpin/state.h"

namespace gridpin {

/// How far a run has come. Passes are numbered from 1 to `passes`; a run
/// that reads its input once has one pass.
struct Progress {
  int pass = 1;
  int passes = 1;
  std::uint64_t bytes_done = 0;   // of this pass
  std::uint64_t bytes_total = 0;  // the input's size
  /// The whole run's share done, from 0 to 1.
  double fraction() const;
};

/// Called now and then during a run (about once per MiB read); returning
/// false cancels the run. May be empty.
using ProgressHook = std::function<bool(const Progress&)>;

/// What a run did, for the caller to show.
struct RunReport {
  enum class Outcome {
    finished,   // the output file is complete and in place
    refused,    // nothing was tried: message says what to do
    failed,     // something went wrong: message names the file and the reason
    cancelled,  // the progress hook asked to stop
  };
  Outcome outcome = Outcome::failed;
  /// Empty when finished; otherwise the text to show.
  std::string message;
  /// "Item count problem on line #N", N the line's number in the file (the
  /// header is line 1), for the first 24 faulty lines, then one line saying
  /// how many more there were.
  std::vector<std::string> problems;
  count_t problem_count = 0;
  count_t csv_line_count_p = 0;
  count_t csv_line_count_l = 0;
  std::string input_path;
  std::string output_path;

  bool finished() const { return outcome == Outcome::finished; }
  /// Placemarks and path tuples written.
  count_t processed() const { return csv_line_count_p + csv_line_count_l; }
  /// "Processed N records".
  std::string processed_text() const;
  /// "Finished!", two line breaks, processed_text().
  std::string finished_text() const;
  /// The problem lines joined by CR LF, each ending in one.
  std::string problem_text() const;
};

inline constexpr int max_problem_lines = 24;

/// How a run shares each pass out among threads. A pass reads the file in
/// chunks of whole lines, about chunk_bytes each, converts them on `threads`
/// worker threads and joins their text in file order, so the output, the
/// counts and the problem list are those of the plain path byte for byte.
/// The plain path (every line read, converted and written on the calling
/// thread) is taken with threads 1 and for inputs smaller than
/// parallel_from bytes, where starting threads would cost more than it
/// gains. Tests set small chunks and parallel_from 0 to drive chunk edges
/// through little files.
///
/// In both mode a run that shares its work out reads the file once: each
/// chunk gives its placemarks and its path tuples; the tuples wait in a
/// scratch file beside the output (TextFileSystem::CreateScratchFile) and
/// are copied in after the last placemark. The plain path reads twice.
struct RunTuning {
  /// Small, so that all the chunks in flight, and the text made of them,
  /// fit in a few MiB.
  std::size_t chunk_bytes = 32 << 10;
  /// 0: one per core the process may run on, at most max_run_threads.
  unsigned threads = 0;
  std::uint64_t parallel_from = 1 << 20;
};

/// Past this many workers a pass gains little more, and the chunks in
/// flight (two per worker) would cost memory. The one read of both mode,
/// which does two passes' work, takes up to twice as many.
inline constexpr unsigned max_run_threads = 8;

/// Converts the file named by selections.Text1, reading the header analysis
/// from `state` (which must have been done for that file) and writing
/// through state.fso. Updates state.csv_line_count_p and csv_line_count_l.
///
/// The output goes to selections.output_path, or beside the input
/// (output_path_for). It is written into a temporary file that replaces the
/// output only when the whole document is written: a refused, failed or
/// cancelled run leaves any earlier output as it was. Refuses when no file
/// is chosen, when latitude or longitude has no selection, and when the
/// output would be the input file itself.
RunReport run_conversion(ConversionState& state, const Selections& selections, const ProgressHook& progress = {},
                         const RunTuning& tuning = {});

}  // namespace gridpin
