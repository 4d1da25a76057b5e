// The monitoring command's exit codes and lines for listings of each kind, at a fixed now.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "backup/cli/overview_command.h"
#include "platform/machine.h"

namespace lanqi {
namespace {

// A fixed now keeps the ages in the rows exact, so a limit can be tested to the second.
constexpr std::int64_t Now = 1'800'000'000;
constexpr std::int64_t Day = 86400;

// A user whose newest backup is age seconds old (never backed up when negative); a successful run
// without changes ranAgo seconds ago leaves its trace when given.
TServerUser User(const std::string& name, std::int64_t age, std::optional<std::int64_t> ranAgo = {}) {
  TServerUser user;
  user.UserName = name;
  // An age of -1 means no backup at all. NewestChangeTime then lies one second after Now, so a
  // command that went by the time and ignored HasBackup would take this user for the most recent
  // one.
  user.HasBackup = age >= 0;
  user.NewestChangeTime = Now - age;
  if (ranAgo) user.NewestRunTime = Now - *ranAgo;
  user.Backups = user.HasBackup ? 7 : 0;
  user.SizeBytes = 4096;
  return user;
}

TEST(OverviewCommandTest, ExitCodesFollowTheOldestUser) {
  // The limit passed below is 3 days: 259200 seconds still counts as recent, 259201 does not. A
  // successful run counts like a backup, so a change ten days old with a run 43200 seconds ago is
  // recent, but with a run four days ago it is not.
  const std::tuple<const char*, std::vector<TServerUser>, int> rows[] = {
      {"no users", {}, OverviewAllRecent},
      {"all recent", {User("a", Day), User("b", 3 * Day)}, OverviewAllRecent},
      {"one a second past three days", {User("a", Day), User("b", 3 * Day + 1)}, OverviewSomePastWarningAge},
      {"one never backed up", {User("a", Day), User("never", -1)}, OverviewSomePastWarningAge},
      {"no change for ten days, a successful run today", {User("a", 10 * Day, Day / 2)}, OverviewAllRecent},
      {"the last successful run four days ago", {User("a", 10 * Day, 4 * Day)}, OverviewSomePastWarningAge},
  };
  for (const auto& [what, users, code] : rows) {
    std::ostringstream out, err;
    EXPECT_EQ(PrintOverview({true, "", users}, 3, Now, out, err), code) << what;
    EXPECT_EQ(err.str(), "") << what;
  }
  std::ostringstream out, err;
  // When the listing could not be read, its error text goes to err with a line end added and out
  // stays empty.
  EXPECT_EQ(PrintOverview({false, "读取备份服务器失败：ssh: connect to host gitsrv port 22: Connection refused", {}}, 3,
                          Now, out, err),
            OverviewServerUnread);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "读取备份服务器失败：ssh: connect to host gitsrv port 22: Connection refused\n");
}

TEST(OverviewCommandTest, OneLineAUserOldestFirstAgedByTheNewestSuccessfulRun) {
  std::ostringstream out, err;
  // The users are passed out of order, so the expected lines also prove the sorting.
  PrintOverview({true, "", {User("new", 0), User("never", -1), User("old", 5 * Day + 7), User("unchanged", 9 * Day, Day)}},
                3, Now, out, err);
  const auto at = [](std::int64_t ago) { return FormatLocalDateTime(Now - ago); };
  // The second column is the newer of run and change, the last one the change alone. Days are
  // rounded down: 5 * Day + 7 gives 5.
  EXPECT_EQ(out.str(), "never\t-\t-\t0\t4096\t-\n"
                       "old\t" + at(5 * Day + 7) + "\t5\t7\t4096\t" + at(5 * Day + 7) + "\n"
                       "unchanged\t" + at(Day) + "\t1\t7\t4096\t" + at(9 * Day) + "\n"
                       "new\t" + at(0) + "\t0\t7\t4096\t" + at(0) + "\n");
}

TEST(OverviewCommandTest, AHeaderNamesTheColumnsOnlyWhenAsked) {
  std::ostringstream out, err;
  PrintOverview({true, "", {User("a", Day)}}, 3, Now, out, err, true);
  EXPECT_TRUE(out.str().starts_with("用户\t最新备份\t距今天数\t备份数\t占用字节\t最新变化\na\t")) << out.str();
}

}  // namespace
}  // namespace lanqi
