#pragma once
// The conversion run: one CSV file into one KML file, in one read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gridpin/file_system.h"
#include "gridpin/state.h"

namespace gridpin {

/// How far a run has come, in bytes of work: the input's bytes read, and
/// in both mode then the bytes of the path put aside that are copied in
/// after the last placemark (estimated from the share so far until the
/// input is read).
struct Progress {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // 0 when not known: the input is a stream
  /// The run's share done, from 0 to 1.
  double fraction() const;
};

/// Called now and then during a run (about once per MiB read, and once per
/// copy_step copied in); returning false cancels the run. May be empty.
using ProgressHook = std::function<bool(const Progress&)>;

/// How a run shares its work out among threads. Every run reads the file
/// once, in chunks of whole lines, about chunk_bytes each; `threads`
/// threads, the calling one among them, each read a chunk in turn, convert
/// it and join the chunks in file order. With threads 1, and for inputs
/// smaller than parallel_from bytes, where starting threads would cost
/// more than it gains, the calling thread does it all alone. The output is the same byte for byte either way. Tests set
/// small chunks and parallel_from 0 to drive chunk edges through little files.
///
/// In both mode each chunk gives its placemarks and its path tuples; the
/// tuples must follow the last placemark, so they wait in memory while they
/// are few, and in a scratch file beside the output
/// (TextFileSystem::CreateScratchFile) once they grow.
struct RunTuning {
  /// Small, so that all the chunks in flight, and the text made of them,
  /// fit in a few MiB.
  std::size_t chunk_bytes = 32 << 10;
  /// 0: one per core the process may run on, at most max_run_threads.
  unsigned threads = 0;
  std::uint64_t parallel_from = 1 << 20;
  /// Both mode copies the path it put aside into the output in steps this
  /// large, reporting progress between them.
  std::uint64_t copy_step = 16 << 20;
};

/// Past this many threads a run gains nothing more (reading, joining and
/// writing go one thread at a time), and the chunks in flight would cost
/// memory: a KML 2.2 run in both mode with 14 threads peaks at about
/// 17 MiB, with 8 at 15, in the same time.
inline constexpr unsigned max_run_threads = 8;

/// The file a run of `selections` writes: their output_path when it is
/// set, else the one beside the input (output_path_for), or that name in
/// their output_folder, with ".kmz" for a KMZ archive.
std::string run_output_path(const Selections& selections);

/// Converts the file named by selections.Text1 through `fso`, with the
/// header analysis `header` (which must have been made of that file).
///
/// The output goes to run_output_path(selections). It is opened, and so
/// checked, before any record is read, by the same road for a KML document
/// and a KMZ archive (TextFileSystem::CreateTextFile, CreateBinaryFile). It
/// is written into a temporary file that replaces the output only when the
/// whole document is written: a refused, failed or cancelled run leaves any
/// earlier output as it was. Refuses when no file is chosen, when latitude
/// or longitude has no selection, when the output would be the input file
/// itself, and when a KMZ archive is asked of a build that makes none.
/// What failed is in the report's `failure` too, as a value.
RunReport run_conversion(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings,
                         const Selections& selections, const ProgressHook& progress = {}, const RunTuning& tuning = {});

}  // namespace gridpin
