// The message transport and the daily schedule, without a daemon.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/app_errors.h"
#include "daemon/schedule.h"
#include "platform/ipc.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// Runs the message transport between real threads and forked processes, and checks the daily plan
// rules with plain numbers. The fixture points XDG_RUNTIME_DIR at a temporary folder, so the
// endpoints a test creates are its own. The test thread holds the receiver, while senders work
// from a second thread or a child process and their results are compared after the join or wait.
// The schedule test needs no fixture: its times are day counts whose fraction is the time of day.
class TransportTest : public ::testing::Test {
 protected:
  test::TTempFolder Runtime;
  // Must stay below the folder: members are initialised in declaration order, and this initialiser
  // reads the folder's path.
  test::TEnvGuard RuntimeGuard{"XDG_RUNTIME_DIR", Runtime.Path().string()};

  // Sends the texts over one connection from another thread while this one receives them.
  std::vector<bool> SendFromAnotherThread(TIpcReceiver& receiver, const std::vector<std::string>& texts,
                                          std::vector<std::string>& received) {
    std::vector<bool> stored;
    std::thread sender([&] {
      TIpcSender out(receiver.ServerId());
      out.Activate();
      for (const auto& text : texts) stored.push_back(out.SendText(text));
    });
    while (received.size() < texts.size() && receiver.WaitForMessage(5000)) received.push_back(receiver.ReadText());
    // Only the sender thread writes the results, so they may be read after the join and not
    // before; its captured references also end with this call.
    sender.join();
    return stored;
  }
};

TEST_F(TransportTest, MessagesArriveWholeAndInOrder) {
  TIpcReceiver receiver("澜启桌面守卫应答");
  receiver.Activate();
  // An empty text, one of 1048579 bytes whose last three would be lost by a cut at 1048576, and a
  // series with an empty text in the middle.
  const std::vector<std::vector<std::string>> cases = {
      {""}, {std::string(1048576, 'x') + "end"}, {"req:stop_auto_bkup_thread", "二", "", "rsp:OK"}};
  for (const auto& texts : cases) {
    std::vector<std::string> received;
    EXPECT_EQ(SendFromAnotherThread(receiver, texts, received), std::vector<bool>(texts.size(), true));
    EXPECT_EQ(received, texts);
  }
  // The cases sent 1 + 1 + 4 = 6 texts and all were read, so a seventh would be a duplicate or a
  // stray fragment.
  EXPECT_FALSE(receiver.WaitForMessage(50)) << "nothing more";
}

TEST_F(TransportTest, WhoIsRunningAndWhatIsRefused) {
  EXPECT_FALSE(IsReceiverRunning("澜启桌面守卫"));
  TIpcSender sender("澜启桌面守卫");
  try {
    sender.Activate();
    ADD_FAILURE() << "activated";
  } catch (const EAppError& error) {
    EXPECT_STREQ(error.what(), "Server with ID 澜启桌面守卫 is not active.");
  }

  // A receiver killed without a word leaves its socket file: not running, and replaced.
  const pid_t killed = fork();
  if (killed == 0) {
    TIpcReceiver doomed("澜启桌面守卫");
    doomed.Activate();
    // SIGKILL cannot be caught, so no destructor runs in the child and nothing tidies up its
    // endpoint.
    raise(SIGKILL);
  }
  // Reaping the child first makes sure it is dead before the checks below look at what it left.
  waitpid(killed, nullptr, 0);
  EXPECT_FALSE(fs::is_empty(Runtime.Path() / MsgWindowClassName));
  EXPECT_FALSE(IsReceiverRunning("澜启桌面守卫"));
  TIpcReceiver receiver("澜启桌面守卫");
  receiver.Activate();
  EXPECT_TRUE(IsReceiverRunning("澜启桌面守卫"));
  TIpcReceiver second("澜启桌面守卫");
  EXPECT_THROW(second.Activate(), EAppError) << "one receiver of a name";

  // A connection that sends nothing (the running test) does no harm.
  for (int i = 0; i < 3; ++i) IsReceiverRunning("澜启桌面守卫");
  std::vector<std::string> received;
  // The text must come first and alone: a probe that had queued an empty message would show up
  // here in its place.
  SendFromAnotherThread(receiver, {"after"}, received);
  EXPECT_EQ(received, std::vector<std::string>{"after"});

  // Another user's program is refused.
  if (getuid() == 0) {
    const pid_t stranger = fork();
    if (stranger == 0) {
      // The group goes first, because after giving up root the process may no longer change it.
      // Exit code 2 keeps a failed switch apart from a delivered message, which gives 1.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      try {
        TIpcSender out("澜启桌面守卫");
        out.Activate();
        // The child leaves by _exit so that it never runs the rest of the test or the parent's
        // copied destructors.
        _exit(out.SendText("from a stranger") ? 1 : 0);
      } catch (const EAppError&) {
        _exit(0);
      }
    }
    EXPECT_FALSE(receiver.WaitForMessage(500));
    int status = 0;
    waitpid(stranger, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // A folder that others may enter is nobody's endpoint folder.
  receiver.Deactivate();
  // The receiver was deactivated first, so the refusal comes from this one permission bit and not
  // from a name still in use.
  fs::permissions(Runtime.Path() / MsgWindowClassName, fs::perms::others_exec, fs::perm_options::add);
  TIpcReceiver exposed("澜启桌面守卫");
  try {
    exposed.Activate();
    ADD_FAILURE() << "activated in a shared folder";
  } catch (const EAppError& error) {
    EXPECT_STREQ(error.what(), "Failed to register message window class");
  }
}

TEST(ScheduleTest, EachPlanOnceADayAndOnceLate) {
  const double time = 16.0 / 24;   // 16:00
  const double day = 45000;        // a day, at midnight
  const double minute = 1.0 / 1440;
  struct TCase {
    const char* Name;
    std::optional<double> Last;
    double FirstSeen, Now;
    bool Due;
  };
  // Example: a plan last run at 44997.67 is due at 45000.9, one run for three missed days. A plan
  // first seen at 16:01 is not due at 16:02, since today's 16:00 came before it was known, but is
  // due at 45001.67. A last run ten minutes past the time still counts when the clock reads five
  // past; one ten years ahead does not block the plan.
  const TCase cases[] = {
      {"before today's time", day - 1 + time + minute, day, day + time - minute, false},
      {"at today's time", day - 1 + time + minute, day, day + time, true},
      {"ran today", day + time + minute, day, day + time + 2 * minute, false},
      {"missed three days: once", day - 3 + time, day, day + 0.9, true},
      {"new plan waits for its next time", std::nullopt, day + time + minute, day + time + 2 * minute, false},
      {"new plan at its next time", std::nullopt, day + time + minute, day + 1 + time, true},
      {"clock went back: no double run", day + time + 10 * minute, day, day + time + 5 * minute, false},
      {"clock went back: tomorrow still runs", day + 0.99, day, day + 1 + time, true},
      {"clock went back years: runs now", day + 3650 + time, day, day + time - 2 * minute, true},
      {"first seen years ahead: runs now", std::nullopt, day + 3650, day + time - 2 * minute, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlanDue(time, c.Last, c.FirstSeen, c.Now), c.Due) << c.Name;
  // Exactly at the time, the next one is tomorrow's; a minute before it, the most recent is
  // yesterday's.
  EXPECT_DOUBLE_EQ(NextDailyTime(time, day + time), day + 1 + time);
  EXPECT_DOUBLE_EQ(MostRecentDailyTime(time, day + time - minute), day - 1 + time);
}

}  // namespace
}  // namespace lanqi
