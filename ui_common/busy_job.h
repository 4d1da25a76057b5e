// A workbench window's long work (window_job.h) under its busy state: the status bar says what the
// window does, and the window takes no input until the work has ended; the window still paints.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ui_common/window_job.h"

namespace lanqi {

// What shows that a window works (the hourglass, its controls at rest, a text) and how far.
class TBusyIndicator {
 public:
  virtual ~TBusyIndicator() = default;
  virtual void BeginBusy(const QString& text) = 0;
  // Also clears the progress.
  virtual void EndBusy() = 0;
  virtual void ShowProgress(const QString& text, int percent) = 0;
};

class TBusyJob {
 public:
  TBusyJob(QObject& window, TUserPort& windowPort, TBusyIndicator& indicator)
      : FIndicator(indicator), FJob(window, windowPort) {}

  bool Running() const { return FJob.Running(); }

  // As TWindowJob::Start; the busy state ends before done or finished runs, so that done may
  // show a dialog, a closing text in the status bar, or start the next work.
  template <class TResult>
  void Run(const QString& text, std::function<TResult(TUserPort&)> work, std::function<void(TResult&)> done,
           std::function<void()> finished = {}) {
    FIndicator.BeginBusy(text);
    const auto endBusy = [this, busy = std::make_shared<bool>(true)] {
      if (*busy) FIndicator.EndBusy();
      *busy = false;
    };
    auto afterDone = [endBusy, done = std::move(done)](TResult& result) {
      endBusy();
      if (done) done(result);
    };
    auto afterAll = [endBusy, finished = std::move(finished)] {
      endBusy();
      if (finished) finished();
    };
    if (!FJob.Start<TResult>(std::move(work), std::move(afterDone), afterAll)) afterAll();
  }
  void Post(std::function<void()> action) { FJob.Post(std::move(action)); }
  // How far the work is, for the status bar's progress panel; for the work's thread.
  std::function<void(const std::string& text, int percent)> Progress();
  void Finish() { FJob.Finish(); }

 private:
  TBusyIndicator& FIndicator;
  TWindowJob FJob;
};

}  // namespace lanqi
