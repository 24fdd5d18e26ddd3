#pragma once
// The wait for a conversion on its worker thread: a progress dialog with
// Cancel once the run lasts a while.

class QWidget;

namespace gridpin {

class BackgroundRun;

/// Returns once `run` has ended. Past its progress_delay() a progress
/// dialog over `window` shows how far it has come, and its Cancel cancels
/// it; meanwhile `controls` are greyed out, so nothing the run reads
/// changes, while the window still answers (closing it can cancel the
/// run). The focus goes back where it was.
void wait_with_progress(QWidget* window, QWidget* controls, BackgroundRun& run);

}  // namespace gridpin
