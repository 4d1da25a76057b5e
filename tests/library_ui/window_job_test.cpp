// Long work off the window's thread: what it says and asks reaches the window in order while the
// window keeps handling its events; a window that goes stops it without waiting for it.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/app_errors.h"
#include "platform/processes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/named_process.h"
#include "tests/support/wait_until.h"
#include "ui_common/window_job.h"

namespace lanqi {
namespace {

// What the work brings back: it fills a TOutcome of its own and returns it, and the result
// callback copies that into the test's variable.
struct TOutcome {
  std::thread::id Thread;
  TMsgResult Answer = TMsgResult::OK;
  std::string Input;
};

TEST(WindowJobTest, LinesAndQuestionsReachTheWindowWhileItKeepsHandlingEvents) {
  QWidget window;
  test::TScriptedUserPort port;
  port.MessageAnswers = {TMsgResult::Yes};
  port.InputAnswers = {"我明白"};
  TWindowJob job(window, port);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  // Written on the work's thread and read on the test's, hence atomic.
  std::atomic<bool> tickedMeanwhile = false;
  TOutcome outcome;
  bool finished = false;
  ASSERT_TRUE(job.Start<TOutcome>(
      [&](TUserPort& workPort) {
        TOutcome result;
        result.Thread = std::this_thread::get_id();
        workPort.LogLine(llInfo, "一");
        // The default is No and TOutcome starts with OK, so the Yes expected below can only come
        // from the scripted answer.
        result.Answer = workPort.MessageBox({TMsgKind::Confirmation, "问", "继续吗？", TMsgButtons::YesNo, TMsgResult::No});
        workPort.InputQuery("问", "请输入", result.Input);
        const int before = ticks;
        // Waits up to 100 × 20 ms, two seconds, for one tick of the 10 ms timer. The timer belongs
        // to the test's thread, so a tick means that thread handled events while this one was
        // busy.
        for (int i = 0; i < 100 && ticks == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tickedMeanwhile = ticks != before;
        workPort.LogLine(llSucc, "二");
        return result;
      },
      [&](TOutcome& result) { outcome = result; }, [&] { finished = true; }));
  EXPECT_FALSE(job.Start<int>([](TUserPort&) { return 0; }, {})) << "one job at a time";
  // The wait can also end at its limit, so finished is asserted before the checks that read what
  // the callbacks wrote.
  test::ProcessEventsUntil([&] { return finished; }, 30000);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(job.Running());
  EXPECT_NE(outcome.Thread, std::this_thread::get_id()) << "the work ran on a thread of its own";
  EXPECT_TRUE(tickedMeanwhile) << "the window handled its events while the work ran";
  EXPECT_EQ(outcome.Answer, TMsgResult::Yes);
  EXPECT_EQ(outcome.Input, "我明白");
  ASSERT_EQ(port.LogLines.size(), 2u);
  EXPECT_EQ(port.LogLines[0].second, "一");
  EXPECT_EQ(port.LogLines[1].second, "二");
  ASSERT_EQ(port.Messages.size(), 1u);
  EXPECT_EQ(port.Messages[0].Request.Text, "继续吗？");

  // A failure is reported, a silent abort is not; the clean-up runs after both.
  for (const bool silent : {false, true}) {
    // Port and job serve both rounds, so the count of messages has to start from none each time.
    port.Messages.clear();
    finished = false;
    bool done = false;
    job.Start<int>(
        [silent](TUserPort&) -> int {
          // Abort() has to leave by an exception: if it returned, the EAppError below would be
          // thrown and the silent round would show a message too.
          if (silent) Abort();
          throw EAppError("坏了");
        },
        [&](int&) { done = true; }, [&] { finished = true; });
    test::ProcessEventsUntil([&] { return finished; }, 30000);
    EXPECT_TRUE(finished) << silent;
    EXPECT_FALSE(done) << silent;
    EXPECT_EQ(port.Messages.size(), silent ? 0u : 1u);
  }
}

TEST(WindowJobTest, AWindowThatGoesStopsItsWorkWithoutWaitingForIt) {
  QWidget window;
  test::TScriptedUserPort port;
  port.MessageAnswers = {TMsgResult::OK};
  // The process id makes the argument this test's own: id 4242 gives "3600.42427". At about an
  // hour, the sleep ends during the test only if it is stopped.
  const std::string length = "3600." + std::to_string(QCoreApplication::applicationPid()) + "7";
  const auto running = [&] { return test::NamedProcessRunning("sleep", {length}); };
  std::atomic<bool> commandFailed = false, cleanedUp = false;
  // The start value, the default button and the scripted answer are all OK, so a Cancel can only
  // be the refusal.
  std::atomic<TMsgResult> answer = TMsgResult::OK;
  bool done = false;
  {
    // The end of this block destroys the job, the event under test. What the work captures by
    // reference is declared outside it and outlives the job.
    TWindowJob job(window, port);
    job.Start<int>(
        [&](TUserPort& workPort) {
          std::string output;
          commandFailed = !RunProgram("sleep", {length}, "", TStandardError::Merge, output).Succeeded();
          // Asked after the window went: refused without asking.
          answer = workPort.MessageBox({TMsgKind::Confirmation, "问", "继续吗？", TMsgButtons::OKCancel, TMsgResult::OK});
          cleanedUp = true;
          return 0;
        },
        [&](int&) { done = true; });
    // Without this wait the job could go before the command had started, and nothing would show
    // that a running one is stopped.
    ASSERT_TRUE(test::WaitUntil(running, 30));
  }
  EXPECT_TRUE(commandFailed);
  EXPECT_FALSE(running());
  EXPECT_TRUE(cleanedUp) << "the work ran to its end";
  EXPECT_EQ(answer, TMsgResult::Cancel);
  // A result still queued for the window would be delivered here; without this call, done could be
  // false merely because no event had been handled.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done) << "a gone window gets no result";
  EXPECT_TRUE(port.Messages.empty());
}

}  // namespace
}  // namespace lanqi
