// The server's listing of every user, against the private sshd: users of each kind, read over
// one connection whatever their number, with a login profile that greets.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "backup/cli/overview_command.h"
#include "backup/git/git_refs.h"
#include "backup/protocol/shell_quote.h"
#include "backup/git/work_repo.h"
#include "backup/server/server_overview.h"
#include "platform/machine.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

class ServerOverviewTest : public BackupServerTest {
 protected:
  // The connections the private sshd accepted so far.
  int AcceptedConnections() const {
    const std::string log = test::ReadFileBytes(SshdFolder() / "sshd.log");
    int count = 0;
    for (std::size_t at = log.find("Accepted "); at != std::string::npos; at = log.find("Accepted ", at + 1)) ++count;
    return count;
  }
};

TEST_F(ServerOverviewTest, EveryKindOfUserOverOneConnection) {
  const std::int64_t tenDaysAgo = NowUnixSeconds() - 10 * 86400;
  {
    const test::TEnvGuard date("GIT_COMMITTER_DATE", std::to_string(tenDaysAgo) + " +0000");
    auto old = CheckedPlan("old", "old");
    test::WriteFileBytes(old->BkupPath + "/a.txt", "a");
    Backup(*old, "桌面守卫自动执行的备份");
  }
  auto recent = CheckedPlan("张 三 O'Brien", "zhang");
  test::WriteFileBytes(recent->BkupPath + "/a.txt", "a");
  Backup(*recent, "人工备份");
  Shell("git init -q --bare " + (ServerPath() / "never.git").string());
  // A login profile that greets: the listing is told apart from it.
  test::WriteFileBytes(Home() / ".bash_profile", test::ReadFileBytes(Home() / ".bash_profile") + "echo '欢迎使用 1\t2'\n");

  const int connectionsBefore = AcceptedConnections();
  const TServerOverview overview = ReadServerOverview(Check->Server());
  ASSERT_TRUE(overview.Read) << overview.Output;
  EXPECT_EQ(AcceptedConnections(), connectionsBefore + 1);

  std::map<std::string, TServerUser> users;
  for (const auto& user : overview.Users) users[user.UserName] = user;
  ASSERT_EQ(users.size(), 3u);
  EXPECT_TRUE(users["old"].HasBackup);
  EXPECT_EQ(users["old"].NewestChangeTime, tenDaysAgo);
  EXPECT_EQ(users["old"].NewestRunTime, tenDaysAgo) << "its run left a trace";
  EXPECT_EQ(users["old"].NewestMessage, "桌面守卫自动执行的备份");
  EXPECT_EQ(users["old"].Backups, ServerCommitCount("old"));
  EXPECT_EQ(users["张 三 O'Brien"].NewestMessage, "人工备份");
  EXPECT_EQ(users["张 三 O'Brien"].Backups, ServerCommitCount("张 三 O'Brien"));
  EXPECT_GE(users["张 三 O'Brien"].NewestChangeTime, NowUnixSeconds() - 600);
  EXPECT_FALSE(users["never"].HasBackup);
  EXPECT_EQ(users["never"].Backups, 0);
  for (const auto& [name, user] : users) EXPECT_GT(user.SizeBytes, 0u) << name;

  // For monitoring: oldest first, never backed up before all; past the warning age exits 1.
  test::WriteFileBytes(Root.Path() / "test.cfg", test::ReadFileBytes(Root.Path() / "test.cfg") + "备份过期天数=5\r\n");
  const TAppConfig config((Root.Path() / "test.cfg").string(), false);
  std::ostringstream out, err;
  EXPECT_EQ(RunOverviewCommand(config, out, err), OverviewSomePastWarningAge) << err.str();
  std::cout << "lanqi-ops --backup-overview on the test server:\n" << out.str();
  std::istringstream lines(out.str());
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(names, (std::vector<std::string>{"never", "old", "张 三 O'Brien"}));
  EXPECT_NE(out.str().find("never\t-\t-\t0\t"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("old\t" + FormatLocalDateTime(tenDaysAgo) + "\t10\t"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\t" + FormatLocalDateTime(tenDaysAgo) + "\n"), std::string::npos) << "the newest change last";

  // A server folder that is not there: the server was not read.
  fs::rename(ServerPath(), Root.Path() / "server.away");
  std::ostringstream noOut, noErr;
  EXPECT_EQ(RunOverviewCommand(config, noOut, noErr), OverviewServerUnread);
  EXPECT_EQ(noOut.str(), "");
  EXPECT_EQ(noErr.str().rfind("读取备份服务器失败：", 0), 0u) << noErr.str();
}

TEST_F(ServerOverviewTest, ABackupAndItsTraceLandTogetherOrNotAtAll) {
  auto plan = CheckedPlan("traced", "traced");
  const auto runs = [&] { return ServerGit("traced", "rev-list --count refs/lanqi/runs 2>/dev/null | tr -d '\\n'"); };
  const auto backUp = [&](const std::string& file) {
    test::WriteFileBytes(plan->BkupPath + "/" + file, file);
    Backup(*plan, "桌面守卫自动执行的备份");
  };
  backUp("a.txt");
  const int commits = ServerCommitCount("traced");

  // One connection takes both.
  const int connections = AcceptedConnections();
  backUp("b.txt");
  EXPECT_EQ(plan->LastExecResult, erSucceeded);
  EXPECT_EQ(AcceptedConnections(), connections + 1);
  EXPECT_EQ(ServerCommitCount("traced"), commits + 1);
  EXPECT_EQ(runs(), "2");

  // The same user's folder on another computer moved the server's trace meanwhile: the backup
  // still lands, its trace on top of the other's.
  const std::string serverGitDir = ShellQuote((ServerPath() / "traced.git").string());
  const std::string other = ServerGit("traced", "-c user.name=other -c user.email=other@invalid commit-tree "
                                                "$(git --git-dir=" + serverGitDir +
                                                " mktree </dev/null) -p refs/lanqi/runs -m other | tr -d '\\n'");
  ServerGit("traced", "update-ref refs/lanqi/runs " + other);
  backUp("c.txt");
  EXPECT_EQ(plan->LastExecResult, erSucceeded);
  EXPECT_EQ(ServerCommitCount("traced"), commits + 2);
  EXPECT_EQ(runs(), "4");

  // A backup the server refuses (its branch went elsewhere) leaves no trace, there or here.
  const std::string runsBefore = ServerGit("traced", "rev-parse refs/lanqi/runs");
  ServerGit("traced", "update-ref refs/heads/" + std::string(BackupBranch) + " " + other);
  backUp("d.txt");
  EXPECT_EQ(plan->LastExecResult, erFailed);
  EXPECT_EQ(ServerGit("traced", "rev-parse refs/lanqi/runs"), runsBefore);
  const TGitResult localRuns = TWorkRepo(plan->BkupPath).Run("git rev-parse refs/lanqi/runs");
  ASSERT_TRUE(localRuns);
  EXPECT_EQ(localRuns.Output, runsBefore);
}

TEST_F(ServerOverviewTest, AUserWhoseFilesDoNotChangeIsAgedByTheNewestSuccessfulRun) {
  const std::int64_t tenDaysAgo = NowUnixSeconds() - 10 * 86400;
  auto quiet = CheckedPlan("quiet", "quiet");
  {
    const test::TEnvGuard date("GIT_COMMITTER_DATE", std::to_string(tenDaysAgo) + " +0000");
    test::WriteFileBytes(quiet->BkupPath + "/a.txt", "a");
    Backup(*quiet, "桌面守卫自动执行的备份");
  }
  const auto runs = [&] { return std::stoi("0" + ServerGit("quiet", "rev-list --count refs/lanqi/runs 2>/dev/null | tr -d '\\n'")); };
  const int runsBefore = runs();
  ASSERT_GE(runsBefore, 1);
  const int commits = ServerCommitCount("quiet");

  // Nothing changed: no backup commit, but the run's trace reaches the server on top of the last.
  Backup(*quiet, "桌面守卫自动执行的备份");
  EXPECT_EQ(quiet->LastExecResult, erSucceeded);
  EXPECT_EQ(ServerCommitCount("quiet"), commits);
  EXPECT_EQ(runs(), runsBefore + 1);

  // The same user's folder on another computer moved the server's trace meanwhile: this one's
  // goes on top of it, nothing of it lost.
  const std::string other = ServerGit("quiet", "-c user.name=other -c user.email=other@invalid commit-tree "
                                               "$(git --git-dir=" + ShellQuote((ServerPath() / "quiet.git").string()) +
                                               " mktree </dev/null) -p refs/lanqi/runs -m other | tr -d '\\n'");
  ServerGit("quiet", "update-ref refs/lanqi/runs " + other);
  Backup(*quiet, "桌面守卫自动执行的备份");
  EXPECT_EQ(quiet->LastExecResult, erSucceeded);
  EXPECT_EQ(runs(), runsBefore + 3);
  EXPECT_EQ(ServerGit("quiet", "merge-base --is-ancestor " + other + " refs/lanqi/runs && echo yes"), "yes\n");

  // A repository without traces (as an older program's desktop leaves it: only its check's first
  // backup, no run yet) is aged by its newest change.
  auto legacy = CheckedPlan("legacy", "legacy");

  const TServerOverview overview = ReadServerOverview(Check->Server());
  ASSERT_TRUE(overview.Read) << overview.Output;
  std::map<std::string, TServerUser> users;
  for (const auto& user : overview.Users) users[user.UserName] = user;
  const std::int64_t now = NowUnixSeconds();
  EXPECT_EQ(users["quiet"].NewestChangeTime, tenDaysAgo);
  EXPECT_GE(users["quiet"].NewestRunTime, now - 600);
  EXPECT_EQ(BackupAgeDays(users["quiet"], now), 0);
  EXPECT_FALSE(IsPastWarningAge(users["quiet"], 3, now));
  EXPECT_EQ(users["legacy"].NewestRunTime, 0);
  EXPECT_EQ(users["legacy"].NewestBackupTime(), users["legacy"].NewestChangeTime);
  EXPECT_TRUE(users["legacy"].HasBackup);
}

}  // namespace
}  // namespace lanqi
