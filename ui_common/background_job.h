// Work that must not hold a window still (a server over a slow link): it runs on a thread of its
// own and its result is handed to the window's thread. A window may go while a job runs: the job
// finishes on its own and its result is dropped, so closing never waits for a slow link. The
// work must therefore hold copies of what it uses, never the window's members.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/guarded_call.h"

namespace lanqi {

class TBackgroundJob {
 public:
  // context receives the results on its thread; an error of the work goes to port's report.
  TBackgroundJob(QObject& context, TUserPort& port) : FReceiver(std::make_shared<TReceiver>(&context)), FPort(port) {}
  ~TBackgroundJob() {
    const std::lock_guard lock(FReceiver->Lock);
    FReceiver->Context = nullptr;
  }
  TBackgroundJob(const TBackgroundJob&) = delete;
  TBackgroundJob& operator=(const TBackgroundJob&) = delete;

  bool Running() const { return FRunning; }

  // Starts work unless a job runs (false then); done gets its result on the context's thread.
  template <class TResult>
  bool Start(std::function<TResult()> work, std::function<void(TResult&)> done) {
    if (FRunning) return false;
    FRunning = true;
    std::thread([this, receiver = FReceiver, work = std::move(work), done = std::move(done)] {
      auto result = std::make_shared<TResult>();
      std::exception_ptr error;
      try {
        *result = work();
      } catch (...) {
        error = std::current_exception();
      }
      // Posted only while the window lives; one that goes later drops what was posted.
      const std::lock_guard lock(receiver->Lock);
      if (!receiver->Context) return;
      QMetaObject::invokeMethod(
          receiver->Context,
          [this, done, result, error] {
            FRunning = false;
            RunGuarded(FPort, [&] {
              if (error) std::rethrow_exception(error);
              done(*result);
            });
          },
          Qt::QueuedConnection);
    }).detach();
    return true;
  }

 private:
  struct TReceiver {
    explicit TReceiver(QObject* context) : Context(context) {}
    std::mutex Lock;
    QObject* Context;  // none once the window goes
  };

  std::shared_ptr<TReceiver> FReceiver;
  TUserPort& FPort;
  bool FRunning = false;  // touched on the context's thread only
};

}  // namespace lanqi
