// The pauses before a busy server is tried again, and the allowance a thread's work carries.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "core/busy_retry.h"
#include "core/work_stop.h"

namespace lanqi {
namespace {

using namespace std::chrono;

// The upper limit doubles from 1000 ms and stops at 60000; fraction picks a point between half the
// limit and the limit. Three refusals give a limit of 4000, so 0.5 yields 2000 + 1000 = 3000. Zero
// refusals count as one, and 40 must not overflow the doubling.
TEST(BusyRetryTest, PausesGrowFromASecondToAMinuteInTheirUpperHalf) {
  const std::tuple<int, double, long long> rows[] = {
      {1, 0.0, 500}, {1, 1.0, 1000}, {2, 0.0, 1000}, {3, 0.5, 3000}, {6, 1.0, 32000},
      {7, 0.0, 30000}, {7, 1.0, 60000}, {40, 1.0, 60000}, {0, 1.0, 1000},
  };
  for (const auto& [refusals, fraction, expected] : rows)
    EXPECT_EQ(BusyPause(refusals, fraction).count(), expected) << refusals << " " << fraction;
}

TEST(BusyRetryTest, WaitsOnlyWithinTheAllowanceOfTheWorkOnThisThread) {
  EXPECT_FALSE(WaitBeforeBusyRetry("备份服务器", "x")) << "no allowance: nothing waits";
  std::vector<std::string> told;
  const auto start = steady_clock::now();
  {
    const TBusyRetryScope retries(seconds(2), [&told](const std::string& line) { told.push_back(line); });
    int waits = 0;
    while (WaitBeforeBusyRetry("备份服务器", "kex_exchange_identification: Connection closed by remote host")) ++waits;
    // The first pause lasts at most one second, so an allowance of two always leaves room for a
    // second, shortened one.
    EXPECT_GE(waits, 2);
    ASSERT_EQ(told.size(), static_cast<std::size_t>(waits));
    EXPECT_EQ(told.front().rfind("备份服务器正忙（kex_exchange_identification: Connection closed by remote host），", 0), 0u)
        << told.front();
    // The number in the message is that of the retry about to come, so the last one equals the
    // count of waits.
    EXPECT_NE(told.back().find("秒后第" + std::to_string(waits) + "次重试"), std::string::npos) << told.back();
  }
  const auto spent = steady_clock::now() - start;
  EXPECT_GE(spent, milliseconds(1900));
  EXPECT_LT(spent, seconds(3)) << "the last pause ends with the allowance";
  EXPECT_FALSE(WaitBeforeBusyRetry("备份服务器", "x")) << "the allowance ended with its work";
}

TEST(BusyRetryTest, StoppedWorkEndsItsPauseAtOnce) {
  std::stop_source stop;
  auto waited = std::async(std::launch::async, [token = stop.get_token()] {
    // Both scopes act on the thread that opens them, so they must be opened inside the task and
    // not by the test's own thread.
    const TStopTokenScope scope(token);
    const TBusyRetryScope retries(minutes(10), {});
    while (WaitBeforeBusyRetry("数据库服务器", "错误1040：Too many connections")) {
    }
    return steady_clock::now();
  });
  std::this_thread::sleep_for(seconds(1));
  const auto stoppedAt = steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(waited.wait_for(seconds(5)), std::future_status::ready) << "the pause did not end at the stop";
  // The time is taken in the worker as its loop ends, so the test's own waiting does not count.
  EXPECT_LT(waited.get() - stoppedAt, milliseconds(500));
}

}  // namespace
}  // namespace lanqi
