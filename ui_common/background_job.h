// Work that must not hold a window still (a server over a slow link): it runs on a thread of its
// own and its result is handed to the window's thread. A window that goes while a job runs waits
// for it, so the job never outlives what it uses.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "core/guarded_call.h"

namespace lanqi {

class TBackgroundJob {
 public:
  // context receives the results on its thread; an error of the work goes to port's report.
  TBackgroundJob(QObject& context, TUserPort& port) : FContext(context), FPort(port) {}
  ~TBackgroundJob() {
    if (FThread.joinable()) FThread.join();
  }
  TBackgroundJob(const TBackgroundJob&) = delete;
  TBackgroundJob& operator=(const TBackgroundJob&) = delete;

  bool Running() const { return FRunning; }

  // Starts work unless a job runs (false then); done gets its result on the context's thread.
  template <class TResult>
  bool Start(std::function<TResult()> work, std::function<void(TResult&)> done) {
    if (FRunning) return false;
    if (FThread.joinable()) FThread.join();
    FRunning = true;
    FThread = std::thread([this, work = std::move(work), done = std::move(done)] {
      auto result = std::make_shared<TResult>();
      std::exception_ptr error;
      try {
        *result = work();
      } catch (...) {
        error = std::current_exception();
      }
      QMetaObject::invokeMethod(
          &FContext,
          [this, done, result, error] {
            FRunning = false;
            RunGuarded(FPort, [&] {
              if (error) std::rethrow_exception(error);
              done(*result);
            });
          },
          Qt::QueuedConnection);
    });
    return true;
  }

 private:
  QObject& FContext;
  TUserPort& FPort;
  std::thread FThread;
  bool FRunning = false;  // touched on the context's thread only
};

}  // namespace lanqi
