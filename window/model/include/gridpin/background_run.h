#pragma once
// A conversion on a worker thread, so that the window stays responsive
// while it lasts: how far it has come, a way to cancel it, and a hold while
// the user is asked whether to.

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "gridpin/file_system.h"
#include "gridpin/state.h"

namespace gridpin {

class BackgroundRun {
 public:
  /// Starts converting `selections` through `fso`. `header` and `settings`
  /// are read while the run lasts: they must stay as they are until it ends.
  /// A window shows its progress once it lasts longer than
  /// `progress_delay`.
  BackgroundRun(TextFileSystem& fso, const HeaderInfo& header, const Settings& settings, Selections selections,
                std::chrono::milliseconds progress_delay, std::string label = {});
  /// Waits for the run to end.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  /// True once the run has ended, waiting up to `timeout` for it.
  bool wait_for(std::chrono::milliseconds timeout);
  /// The run's share done, from 0 to 100.
  int percent() const { return percent_.load(); }
  /// Asks the run to stop at its next progress report; the earlier output
  /// stays as it was.
  void cancel() { cancel_ = true; }
  bool cancel_asked() const { return cancel_.load(); }
  /// While held, the run waits at its next progress report, so that a
  /// cancel the user is still deciding on finds it still running.
  void hold(bool held) { held_ = held; }

  std::chrono::milliseconds progress_delay() const { return progress_delay_; }
  /// The progress dialog's text: the label given, or "Converting
  /// track.csv ...".
  std::string label() const;
  /// What the run did; waits for its end. Called once.
  RunReport report();

 private:
  Selections selections_;
  std::chrono::milliseconds progress_delay_;
  std::string label_;
  std::atomic<int> percent_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> held_{false};
  // Last, so that it is destroyed first: that waits for the thread, which
  // uses everything above.
  std::future<RunReport> run_;
};

}  // namespace gridpin
