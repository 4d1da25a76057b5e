// Long work of a window (git, ssh, the database) runs on a thread of its own, so the window stays
// painted and movable. The work talks to the user through the port it is given: its log lines
// reach the window, and its questions are asked in the window while the work waits for the
// answer. Its result is handed to the window's thread. A window that closes stops its work: the
// programs the work runs end at once, its questions are answered with Cancel, and the work
// unwinds through its own clean-up (the daemon's backups resumed), so closing never waits for a
// silent server.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <thread>

#include "core/user_port.h"

namespace lanqi {

class TWindowJob {
 public:
  // window receives the results and asks the questions on its thread, through windowPort; an
  // error of the work goes to windowPort's report.
  TWindowJob(QObject& window, TUserPort& windowPort);
  // Finishes the work (Finish).
  ~TWindowJob();
  TWindowJob(const TWindowJob&) = delete;
  TWindowJob& operator=(const TWindowJob&) = delete;

  // From the start until the result is handed to the window.
  bool Running() const { return FThread.joinable(); }

  // Starts work unless a job runs (false then). done gets the result on the window's thread
  // unless the work failed (its error is reported, a silent abort is not); finished runs then in
  // every case.
  template <class TResult>
  bool Start(std::function<TResult(TUserPort&)> work, std::function<void(TResult&)> done,
             std::function<void()> finished = {}) {
    auto result = std::make_shared<TResult>();
    return Launch([work = std::move(work), result](TUserPort& port) { *result = work(port); },
                  [done = std::move(done), result] {
                    if (done) done(*result);
                  },
                  std::move(finished));
  }
  // Stops the running work (nothing when none runs): its programs end, its waits end and its
  // questions are refused at once; it unwinds through its own clean-up and its result still
  // comes to the window.
  void Stop();
  // Stops the work and waits until it has unwound; its result is dropped, done and finished do
  // not follow. For a window about to go that still has to tidy up what the work uses.
  void Finish();
  // Runs action on the window's thread unless the job is gone by then, its errors reported as the
  // work's are; for the work's thread.
  void Post(std::function<void()> action);

  struct TShared;

 private:
  bool Launch(std::function<void(TUserPort&)> work, std::function<void()> done, std::function<void()> finished);

  std::shared_ptr<TShared> FShared;
  std::thread FThread;
};

}  // namespace lanqi
