/*
 * Takes one plan through its backups against the test server and compares the log lines, the
 * result and both repositories after the runs. The steps build on each other: each starts from the
 * commits and the server hook that the one before left, so they cannot be reordered. A pre-receive
 * hook in the server's repository switches refusal of pushes on and off. The last step hands a
 * waiting backup to the plan check instead of to a run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/host_path.h"
#include "backup/protocol/shell_quote.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

using BackupRunTest = BackupServerTest;

TEST_F(BackupRunTest, NoChangeChangeAndAFailedPush) {
  auto plan = NewPlan("zhou", "zhou");
  ASSERT_TRUE(Check->CheckPlan(plan.get())) << test::Joined(TakeLog());
  int notified = 0;
  auto notify = [&] { ++notified; };

  // The check has already committed and pushed the folder, so this run finds nothing to back up.
  plan->RunBackup(*LocalDB, Check->Server(), "手动备份", notify);
  EXPECT_EQ(BackupLog(), (std::vector<std::string>{"[信息] zhou> 开始执行自动备份计划",
                                                   "[成功] zhou> 备份文件夹内的文件没有变动，无需备份"}));
  EXPECT_EQ(plan->LastExecResult, erSucceeded);
  EXPECT_EQ(notified, 2);

  test::WriteFileBytes(plan->BkupPath + "/报告.txt", "v1");
  plan->RunBackup(*LocalDB, Check->Server(), "手动备份", notify);
  EXPECT_EQ(BackupLog(), (std::vector<std::string>{
                             "[信息] zhou> 开始执行自动备份计划", "[成功] zhou> 备份文件夹内的文件有变动",
                             "[成功] zhou> 把变动的文件备份到本地库完成", "[成功] zhou> 把本地备份库推送到服务器完成",
                             "[成功] zhou> 备份计划完成"}));
  EXPECT_EQ(ServerHead("zhou"), LocalHead(*plan));
  // The check's first commit and the one with v1.
  EXPECT_EQ(ServerCommitCount("zhou"), 2);

  // The server refuses the next push: the commit stays local and the run fails.
  const auto hook = ServerPath() / "zhou.git" / "hooks" / "pre-receive";
  // A pre-receive hook that exits with an error makes git reject the whole push, and git passes
  // the hook's error text back to the client, which is how it reaches the backup log.
  test::WriteFileBytes(hook, "#!/bin/sh\necho refused by the test server >&2\nexit 1\n");
  // Git skips a hook that is not executable, and the push would then succeed.
  test::MakeHostExecutable(hook);
  test::WriteFileBytes(plan->BkupPath + "/报告.txt", "v2");
  Backup(*plan, "手动备份");
  auto failed = BackupLog();
  EXPECT_NE(failed.back().find("[错误] zhou> 把本地备份库推送到服务器失败："), std::string::npos);
  EXPECT_NE(failed.back().find("refused by the test server"), std::string::npos) << failed.back();
  EXPECT_EQ(plan->LastExecResult, erFailed);
  EXPECT_EQ(ServerCommitCount("zhou"), 2);

  // The waiting backup goes to the server with the next run, changes or not; the result
  // follows the push.
  Backup(*plan, "手动备份");
  // Nothing changed since v2, yet the hook still refuses the waiting commit. A run without changes
  // must not turn the earlier failure into a success.
  EXPECT_EQ(plan->LastExecResult, erFailed);
  EXPECT_TRUE(test::Contains(BackupLog(), "[信息] zhou> 备份文件夹内的文件没有变动，但本地备份库中有1个备份尚未推送到服务器"));
  fs::remove(hook);
  Backup(*plan, "手动备份");
  const auto waitingLog = BackupLog();
  std::cout << "Backup log of a run that pushes a waiting backup:\n" << test::Joined(waitingLog);
  // No line about committing appears, because this run only pushes the v2 commit made earlier.
  EXPECT_EQ(waitingLog, (std::vector<std::string>{
                             "[信息] zhou> 开始执行自动备份计划",
                             "[信息] zhou> 备份文件夹内的文件没有变动，但本地备份库中有1个备份尚未推送到服务器",
                             "[成功] zhou> 把本地备份库推送到服务器完成", "[成功] zhou> 之前没能推送的1个备份已推送到服务器",
                             "[成功] zhou> 备份计划完成"}));
  EXPECT_EQ(plan->LastExecResult, erSucceeded);
  EXPECT_EQ(ServerFile("zhou", "报告.txt"), "v2");
  EXPECT_EQ(ServerHead("zhou"), LocalHead(*plan));

  // A check finds a waiting backup and pushes it without the forced-push question.
  test::WriteFileBytes(hook, "#!/bin/sh\nexit 1\n");
  test::MakeHostExecutable(hook);
  test::WriteFileBytes(plan->BkupPath + "/报告.txt", "v3");
  Backup(*plan, "手动备份");
  ASSERT_EQ(plan->LastExecResult, erFailed);
  // The hook has to go before the check, since the check does the push itself.
  fs::remove(hook);
  auto check = NewPlan("zhou", "zhou");
  ASSERT_TRUE(Check->CheckPlan(check.get()));
  const auto log = TakeLog();
  // The server's head is an ancestor of the local one, so an ordinary push is enough and no
  // question may be asked.
  EXPECT_TRUE(Port.Messages.empty());
  EXPECT_TRUE(test::Contains(log, "本地备份库中有尚未推送到服务器的备份，服务器上的备份都在其中，直接推送")) << test::Joined(log);
  EXPECT_EQ(log.back(), "[成功] 本地仓库与服务器一致，\"zhou\"的备份计划没有问题") << test::Joined(log);
  EXPECT_EQ(ServerFile("zhou", "报告.txt"), "v3");
  EXPECT_EQ(ServerHead("zhou"), LocalHead(*plan));
}

}  // namespace
}  // namespace lanqi
