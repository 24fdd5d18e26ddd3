#include "run_progress.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "dialogs.h"
#include "gridpin/background_run.h"
#include "gridpin/window_texts.h"

namespace gridpin {

void wait_with_progress(QWidget* window, QWidget* controls, BackgroundRun& run) {
  // A quick run ends before anything is shown; till then the window takes
  // no input at all.
  if (run.wait_for(run.progress_delay())) return;
  const QPointer<QWidget> had_focus = QApplication::focusWidget();
  controls->setEnabled(false);
  QProgressDialog dialog(window);
  dialog.setWindowTitle(qtext(box_title));
  dialog.setLabelText(qtext(run.label()));
  dialog.setCancelButtonText("Cancel");
  dialog.setRange(0, 100);
  dialog.setWindowModality(Qt::NonModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (run.wait_for(std::chrono::milliseconds(0))) {
      loop.quit();
      return;
    }
    if (!run.cancel_asked()) dialog.setValue(run.percent());
  });
  // The run stops at its next progress report, and the wait ends with it.
  QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] { run.cancel(); });
  dialog.setValue(run.percent());
  dialog.show();
  poll.start();
  loop.exec();
  controls->setEnabled(true);
  if (had_focus) had_focus->setFocus();
}

}  // namespace gridpin
