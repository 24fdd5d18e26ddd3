/*
 * Runs one conversion on its own thread, with progress, hold and cancel passed between it and the
 * owner through atomics. The thread's hook writes the percentage and reads the two flags; the
 * result comes back through the future.
 */
#include "gridpin/background_run.h"

#include <exception>
#include <thread>

#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/typed_path.h"

namespace gridpin {

BackgroundRun::BackgroundRun(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings,
                             Selections selections, std::chrono::milliseconds progress_delay, std::string label)
    : selections_(std::move(selections)), progress_delay_(progress_delay), label_(std::move(label)) {
  run_ = std::async(std::launch::async, [this, &fso, &header, &settings] {
    const ProgressHook hook = [this](const Progress& progress) {
      percent_ = static_cast<int>(progress.fraction() * 100);
      while (held_ && !cancel_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // A cancel also ends the wait above, so a held run need not be released first.
      return !cancel_.load();
    };
    return run_conversion(fso, header, settings, selections_, hook);
  });
}

BackgroundRun::~BackgroundRun() {
  if (run_.valid()) run_.wait();
}

bool BackgroundRun::wait_for(std::chrono::milliseconds timeout) {
  // Once report() has taken the result the future is no longer valid, which counts as ended.
  return !run_.valid() || run_.wait_for(timeout) == std::future_status::ready;
}

std::string BackgroundRun::label() const {
  if (!label_.empty()) return label_;
  return "Converting " + std::string(name_part(selections_.Text1)) + " ...";
}

RunReport BackgroundRun::report() {
  RunReport report;
  try {
    // get() rethrows what the conversion threw on its thread.
    report = run_.get();
  } catch (const std::exception& e) {
    report.outcome = RunReport::Outcome::failed;
    report.message = std::string("The conversion stopped: ") + e.what();
  }
  return report;
}

}  // namespace gridpin
