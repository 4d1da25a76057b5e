// The server's listing of every user, against the private sshd: users of each kind, read over
// one connection whatever their number, with a login profile that greets.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "backup/cli/overview_command.h"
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
  static int AcceptedConnections() {
    const std::string log = test::ReadFileBytes(fs::path(test::RequiredEnv("LANQI_SSH_CONFIG")).parent_path() / "sshd.log");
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
  EXPECT_EQ(users["old"].NewestTime, tenDaysAgo);
  EXPECT_EQ(users["old"].NewestMessage, "桌面守卫自动执行的备份");
  EXPECT_EQ(users["old"].Backups, ServerCommitCount("old"));
  EXPECT_EQ(users["张 三 O'Brien"].NewestMessage, "人工备份");
  EXPECT_EQ(users["张 三 O'Brien"].Backups, ServerCommitCount("张 三 O'Brien"));
  EXPECT_GE(users["张 三 O'Brien"].NewestTime, NowUnixSeconds() - 600);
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

  // A server folder that is not there: the server was not read.
  fs::rename(ServerPath(), Root.Path() / "server.away");
  std::ostringstream noOut, noErr;
  EXPECT_EQ(RunOverviewCommand(config, noOut, noErr), OverviewServerUnread);
  EXPECT_EQ(noOut.str(), "");
  EXPECT_EQ(noErr.str().rfind("读取备份服务器失败：", 0), 0u) << noErr.str();
}

}  // namespace
}  // namespace lanqi
