/*
 * Lets work on a thread wait out a busy server within a time limit. A scope registers itself in a
 * thread-local pointer; the place that meets the refusal calls WaitBeforeBusyRetry, which finds
 * the innermost scope, reports the pause and sleeps until the pause ends or the work is stopped.
 * True means try again, false means give up.
 */
#include "core/busy_retry.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "core/work_stop.h"

namespace lanqi {

namespace {

using namespace std::chrono;

constexpr milliseconds FirstPause{1000};
constexpr milliseconds LongestPause{60 * 1000};

// A plain pointer, as for the stop token: no thread-local with a destructor.
thread_local TBusyRetryScope* CurrentScope = nullptr;

std::mt19937 SeededRandom(const void* salt) {
  // The clock and the scope's address add what a weak random device might lack.
  std::random_device device;
  std::seed_seq seeds{device(), static_cast<unsigned>(steady_clock::now().time_since_epoch().count()),
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(salt)),
                      static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
  return std::mt19937(seeds);
}

// Waits for duration or the work's stop; false when stopped.
bool PauseUnlessStopped(milliseconds duration) {
  // Nothing notifies this condition and its predicate stays false, so the wait ends by time or
  // through the stop token.
  std::mutex lock;
  std::condition_variable_any never;
  std::unique_lock held(lock);
  never.wait_for(held, CurrentStopToken(), duration, [] { return false; });
  return !StopRequested();
}

std::string SecondsText(milliseconds duration) {
  // Rounds to the nearest tenth: 1250 ms becomes 13 tenths, shown as 1.3.
  const long long tenths = (duration.count() + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

milliseconds BusyPause(int refusals, double fraction) {
  // The cap on doublings keeps the shift in range after many refusals. A third refusal has a
  // ceiling of 4000 ms, and fraction 0.5 takes 0.75 of it, 3000 ms; from the seventh on the
  // ceiling is 60 s.
  const int doublings = std::clamp(refusals - 1, 0, 16);
  const milliseconds ceiling = std::min(LongestPause, milliseconds(FirstPause.count() << doublings));
  const double share = 0.5 + 0.5 * std::clamp(fraction, 0.0, 1.0);
  return milliseconds(static_cast<long long>(static_cast<double>(ceiling.count()) * share));
}

// Scopes nest, so they must end in reverse order on the thread that made them.
TBusyRetryScope::TBusyRetryScope(seconds time, TBusyRetryTell tell)
    : FDeadline(steady_clock::now() + time), FTell(std::move(tell)), FRandom(SeededRandom(this)), FPrevious(CurrentScope) {
  CurrentScope = this;
}

TBusyRetryScope::~TBusyRetryScope() { CurrentScope = FPrevious; }

bool TBusyRetryScope::WaitBeforeRetry(const std::string& server, const std::string& reason) {
  const auto left = duration_cast<milliseconds>(FDeadline - steady_clock::now());
  if (left <= milliseconds::zero() || StopRequested()) return false;
  ++FRefusals;
  // Cutting the pause to the time left allows one last try at the deadline.
  const milliseconds pause = std::min(left, BusyPause(FRefusals, std::uniform_real_distribution<double>(0, 1)(FRandom)));
  if (FTell)
    FTell(server + "正忙（" + reason + "），" + SecondsText(pause) + "秒后第" + std::to_string(FRefusals) +
          "次重试");
  return PauseUnlessStopped(pause);
}

bool WaitBeforeBusyRetry(const std::string& server, const std::string& reason) {
  return CurrentScope && CurrentScope->WaitBeforeRetry(server, reason);
}

}  // namespace lanqi
