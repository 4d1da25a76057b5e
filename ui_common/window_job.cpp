#include "ui_common/window_job.h"

#include <QApplication>
#include <QMetaObject>
#include <chrono>
#include <exception>
#include <future>
#include <stop_token>
#include <utility>

#include "core/busy_retry.h"
#include "core/guarded_call.h"
#include "core/work_stop.h"

namespace lanqi {

// FShared is the lasting owner. The thread and queued steps keep weak references, and so replacing
// FShared cancels whatever is still queued.
struct TWindowJob::TShared {
  TShared(QObject& window, TUserPort& port) : Window(window), Port(port) {}
  QObject& Window;
  TUserPort& Port;
  std::stop_source Stop;
};

namespace {

using TShared = TWindowJob::TShared;

// Runs action with the window's port on the window's thread, unless the job is gone by then.
void PostToWindow(const std::weak_ptr<TShared>& job, std::function<void(TUserPort&)> action) {
  const auto shared = job.lock();
  if (!shared) return;
  QMetaObject::invokeMethod(
      &shared->Window,
      [job, action = std::move(action)] {
        // Checked again when the step runs, because the job may have gone while it was queued.
        if (const auto alive = job.lock()) action(alive->Port);
      },
      Qt::QueuedConnection);
}

// A question is answered with the arrow, whatever the busy window shows.
class TArrowCursor {
 public:
  TArrowCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  // Qt keeps override cursors on a stack, so this brings back the cursor shown before the
  // question.
  ~TArrowCursor() { QApplication::restoreOverrideCursor(); }
  TArrowCursor(const TArrowCursor&) = delete;
  TArrowCursor& operator=(const TArrowCursor&) = delete;
};

// The port of the work's thread: everything it says goes to the window's thread.
class TJobPort : public TUserPort {
 public:
  TJobPort(std::weak_ptr<TShared> job, std::stop_token stop) : FJob(std::move(job)), FStop(std::move(stop)) {}

  TMsgResult MessageBox(const TMessageRequest& request) override {
    // The answer for stopped work is the one that agrees to nothing: No, Cancel, or OK where there
    // is no choice.
    const TMsgResult refused = request.Buttons == TMsgButtons::YesNo    ? TMsgResult::No
                               : request.Buttons == TMsgButtons::OKCancel ? TMsgResult::Cancel
                                                                          : TMsgResult::OK;
    return Ask<TMsgResult>([request](TUserPort& port) { return port.MessageBox(request); }, refused);
  }
  bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override {
    return AskFor(value, [title, prompt](TUserPort& port, std::string& answer) {
      return port.InputQuery(title, prompt, answer);
    });
  }
  bool SelectItem(const std::string& title, const std::string& prompt, const std::vector<std::string>& items,
                  int& index) override {
    return AskFor(index, [title, prompt, items](TUserPort& port, int& answer) {
      return port.SelectItem(title, prompt, items, answer);
    });
  }
  bool SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters, std::string& path) override {
    return AskFor(path, [title, filters](TUserPort& port, std::string& answer) {
      return port.SelectOpenFile(title, filters, answer);
    });
  }
  bool SelectSaveFile(const std::string& title, std::string& path) override {
    return AskFor(path, [title](TUserPort& port, std::string& answer) { return port.SelectSaveFile(title, answer); });
  }
  bool SelectFolder(const std::string& title, std::string& path) override {
    return AskFor(path, [title](TUserPort& port, std::string& answer) { return port.SelectFolder(title, answer); });
  }
  void LogLine(TLogLevel level, const std::string& text) override {
    // Does not wait, so logging never holds up the work. Lines keep their order in the event
    // queue.
    PostToWindow(FJob, [level, text](TUserPort& port) { port.LogLine(level, text); });
  }

 private:
  // Asks on the window's thread and waits for the answer; stopped work (a closed window) gets
  // refused at once.
  template <class TAnswer>
  TAnswer Ask(std::function<TAnswer(TUserPort&)> ask, TAnswer refused) {
    if (FStop.stop_requested()) return refused;
    // Shared with the posted question, which may still run after this function has given up and
    // returned.
    auto promise = std::make_shared<std::promise<TAnswer>>();
    auto answer = promise->get_future();
    PostToWindow(FJob, [promise, ask = std::move(ask)](TUserPort& port) {
      const TArrowCursor arrow;
      try {
        promise->set_value(ask(port));
      } catch (...) {
        // An error in the dialog reaches the work's thread, where get() throws it.
        promise->set_exception(std::current_exception());
      }
    });
    // Finish joins this thread from the window's thread, which then cannot answer. Looking for a
    // stop every 50 ms keeps the two from waiting for each other forever.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (FStop.stop_requested()) return refused;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return refused;  // the window went before it could ask
    }
  }

  // A question whose answer comes back in value when it is confirmed.
  template <class TValue, class TQuestion>
  bool AskFor(TValue& value, TQuestion question) {
    // The question works on a copy of value, since the caller's variable may be gone if the work
    // was stopped meanwhile. The copy also gives the dialog its preset.
    const auto [confirmed, answer] = Ask<std::pair<bool, TValue>>(
        [preset = value, question](TUserPort& port) {
          TValue answer = preset;
          const bool confirmed = question(port, answer);
          return std::pair<bool, TValue>(confirmed, answer);
        },
        {false, value});
    if (confirmed) value = answer;
    return confirmed;
  }

  std::weak_ptr<TShared> FJob;
  std::stop_token FStop;
};

}  // namespace

TWindowJob::TWindowJob(QObject& window, TUserPort& windowPort)
    : FShared(std::make_shared<TShared>(window, windowPort)) {}

TWindowJob::~TWindowJob() { Finish(); }

void TWindowJob::Stop() {
  if (Running()) FShared->Stop.request_stop();
}

// Stops, waits, and then replaces the state, in this order: the thread must have ended before
// FThread is used again. Without a thread nothing is replaced, so steps posted earlier still run.
void TWindowJob::Finish() {
  Stop();
  if (!FThread.joinable()) return;
  FThread.join();
  // What the work posted goes to the old state, which is gone.
  FShared = std::make_shared<TShared>(FShared->Window, FShared->Port);
}

void TWindowJob::Post(std::function<void()> action) {
  // An error thrown by action is reported through the window's port and does not escape into Qt's
  // event loop.
  PostToWindow(FShared, [action = std::move(action)](TUserPort& port) { RunGuarded(port, action); });
}

bool TWindowJob::Launch(std::function<void(TUserPort&)> work, std::function<void()> done,
                        std::function<void()> finished) {
  if (Running()) return false;
  FShared->Stop = std::stop_source();
  const std::weak_ptr<TShared> job = FShared;
  FThread = std::thread([this, job, stop = FShared->Stop.get_token(), work = std::move(work), done = std::move(done),
                         finished = std::move(finished)] {
    std::exception_ptr error;
    {
      const TStopTokenScope scope(stop);
      TJobPort port(job, stop);
      // A busy server is waited for a while, each wait in the window's log.
      const TBusyRetryScope retries(WindowRetryTime, [&port](const std::string& line) { port.LogLine(llWarn, line); });
      try {
        work(port);
      } catch (...) {
        error = std::current_exception();
      }
    }
    // The job lives while this thread runs: it waits for it when it goes.
    PostToWindow(job, [this, error, done, finished](TUserPort& port) {
      FThread.join();
      RunGuarded(
          port,
          [&] {
            if (error) std::rethrow_exception(error);
            done();
          },
          finished);
    });
  });
  return true;
}

}  // namespace lanqi
