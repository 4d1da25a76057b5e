// The backup server behind lanqi-backup-shell, attacked with the desktop's own key over raw ssh
// and raw git: every attack refused, and afterwards every commit that existed is still there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "backup/protocol/shell_quote.h"
#include "backup/server/plan_key.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

class RestrictedServerTest : public BackupServerTest {
 protected:
  // ssh as the desktop has it: the user's own key of the plan first, then the shared key.
  std::string SshCommand(const std::string& user = "alice") const {
    return "ssh -F " + ShellQuote((Home() / ".ssh" / "config").string()) + PlanKeyOptions(user);
  }
  // A command over the desktop's keys, its output, then its exit code on a line of its own.
  std::string Ssh(const std::string& remote, const std::string& user = "alice") {
    return Shell(SshCommand(user) + " -T gitsrv " + ShellQuote(remote) + "; echo \"exit $?\"");
  }
  // Raw git commands in folder reaching the server with the desktop's key: their output, then
  // "ok" or "failed".
  std::string RawGit(const std::string& folder, const std::string& commands) {
    return Shell("cd " + ShellQuote(folder) + " && export GIT_SSH_COMMAND=" + ShellQuote(SshCommand()) + " && git " +
                 commands + " 2>&1 && printf ok || printf failed");
  }
  std::string Repo(const std::string& user) const { return (ServerPath() / (user + ".git")).string(); }
  std::vector<std::string> ServerCommits(const std::string& user) {
    return SplitNonEmpty(ServerGit(user, "rev-list --all"), '\n');
  }
};

TEST_F(RestrictedServerTest, EveryAttackWithTheDesktopsKeyIsRefusedAndNothingIsLost) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home(), " --max-push 1M");
  // The desktop's own work goes through: creation, reads, pushes, the trace.
  auto alice = CheckedPlan("alice", "alice");
  test::WriteFileBytes(alice->BkupPath + "/a.txt", "a");
  Backup(*alice, "备份");
  ASSERT_EQ(alice->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  auto tester = CheckedPlan("test-1", "tester");
  const std::vector<std::string> before = ServerCommits("alice");
  ASSERT_GE(before.size(), 3u);
  const std::string base = ServerPath().string(), repo = Repo("alice"), git = "git " + ShellQuote("--git-dir=" + repo);
  const std::string test = "test -d " + ShellQuote(repo);
  const std::string authorizedKeys = test::ReadFileBytes(restricted.Folder() / "authorized" / "keys");

  for (const std::string& attack : std::vector<std::string>{
           "", "rm -fr " + ShellQuote(base), test + "; rm -fr " + ShellQuote(base),
           test + " && rm -fr " + ShellQuote(base), test + "\nrm -fr " + ShellQuote(base),
           test + " `rm -fr " + ShellQuote(base) + "`", "test -d '/tmp/elsewhere/alice.git'",
           "test -d " + ShellQuote(base + "/../" + fs::path(base).filename().string() + "/alice.git"),
           "sh -c 'echo ssh-ed25519 AAAA >> ~/.ssh/authorized_keys'",
           "cp /bin/sh " + ShellQuote(repo + "/hooks/post-update"), git + " gc --prune=now",
           git + " update-ref -d refs/heads/master", "rm -fr -- " + ShellQuote(repo),
           // Dropping old backups is the administrator's job alone.
           "lanqi-backup-shell --base " + ShellQuote(base) + " --maintain --keep daily=1",
           "lanqi-backup-shell --maintain", "lanqi-backup-shell --features --maintain",
       }) {
    const std::string output = Ssh(attack);
    EXPECT_NE(output.find("lanqi-backup-shell: "), std::string::npos) << attack << "\n" << output;
    EXPECT_EQ(output.substr(output.rfind("exit ")), "exit 1\n") << attack << "\n" << output;
  }
  EXPECT_TRUE(fs::exists(repo));
  EXPECT_FALSE(fs::exists(repo + "/hooks/post-update"));
  EXPECT_EQ(test::ReadFileBytes(restricted.Folder() / "authorized" / "keys"), authorizedKeys);

  // Refs: no deleting, no moving back, no changing tags or kept heads, nothing else.
  const std::string folder = alice->BkupPath;
  const std::string tag = "20261216_2141_自动备份维护_强制推送";
  EXPECT_EQ(Ssh(git + " tag " + ShellQuote(tag) + " " + ShellQuote(before.back())), "exit 0\n");
  for (const std::string& push : std::vector<std::string>{
           "push origin :master", "push origin :refs/tags/" + tag, "push -f origin HEAD:refs/tags/" + tag,
           "push -f origin master:refs/lanqi/runs", "push origin :refs/lanqi/runs",
           "push origin HEAD:refs/lanqi/kept/x", "push origin HEAD:refs/heads/other",
       }) {
    const std::string output = RawGit(folder, push);
    EXPECT_TRUE(output.ends_with("failed") && output.find("备份服务器拒绝了") != std::string::npos) << push << "\n" << output;
  }

  // A forced push replaces the branch only with its old head kept.
  const std::string oldHead = ServerHead("alice");
  const std::string forced =
      RawGit(folder, "checkout -q --orphan fresh && git commit -q --allow-empty -m fresh && git push -q -f origin fresh:master");
  EXPECT_TRUE(forced.ends_with("ok")) << forced;
  EXPECT_NE(ServerHead("alice"), oldHead);
  EXPECT_EQ(ServerGit("alice", "rev-parse refs/lanqi/kept/" + oldHead), oldHead + "\n");
  EXPECT_TRUE(RawGit(folder, "push origin :refs/lanqi/kept/" + oldHead).ends_with("failed"));

  // More than the administrator allows in one push.
  test::WriteFileBytes(folder + "/big.bin", std::string(1, 'x') + Shell("head -c 2000000 /dev/urandom | base64 -w0"));
  const std::string big = RawGit(folder, "add big.bin && git commit -qm big && git push -q origin fresh:master");
  EXPECT_TRUE(big.ends_with("failed") && big.find("pack exceeds maximum allowed size") != std::string::npos) << big;

  // A test user's repository goes to the trash; nobody else's goes at all.
  EXPECT_TRUE(Ssh("rm -fr -- " + ShellQuote(Repo("test-1")), "test-1").ends_with("exit 0\n"));
  EXPECT_FALSE(fs::exists(Repo("test-1")));
  EXPECT_TRUE(fs::exists(ServerPath() / ".lanqi-trash")) << "the removed repository waits for the administrator";

  const std::vector<std::string> after = ServerCommits("alice");
  for (const std::string& commit : before)
    EXPECT_NE(std::find(after.begin(), after.end(), commit), after.end()) << commit << " is no longer reachable";
}

// What an interrupted push left in a repository (git's quarantine) goes at the next push once a
// day old; a younger one may be a push that runs now.
TEST_F(RestrictedServerTest, AnInterruptedPushsLeftoversGoAtTheNextPushOnceADayOld) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home());
  auto plan = CheckedPlan("bob", "bob");
  const fs::path objects = fs::path(Repo("bob")) / "objects";
  for (const char* name : {"tmp_objdir-incoming-old", "tmp_objdir-incoming-new"}) {
    fs::create_directories(objects / name / "pack");
    test::WriteFileBytes(objects / name / "pack" / "tmp_pack_left", std::string(100000, 'p'));
  }
  fs::last_write_time(objects / "tmp_objdir-incoming-old", fs::file_time_type::clock::now() - std::chrono::hours(25));
  test::WriteFileBytes(plan->BkupPath + "/b.txt", "b");
  Backup(*plan, "备份");
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  EXPECT_FALSE(fs::exists(objects / "tmp_objdir-incoming-old"));
  EXPECT_TRUE(fs::exists(objects / "tmp_objdir-incoming-new" / "pack" / "tmp_pack_left"));
  EXPECT_EQ(ServerFile("bob", "b.txt"), "b");
}

// The administrator drops old backups by a policy: the newest of the last days and weeks stay,
// the rest and its space go, every kept backup restores byte for byte, and the desktop's next run
// follows the rewritten branch without pushing anything dropped back.
TEST_F(RestrictedServerTest, OldBackupsGoByTheAdministratorsPolicyAndTheDesktopFollows) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home());
  std::unique_ptr<TBkupPlan> plan;
  {
    const test::TBackupDate dated("2026-11-01T09:00:00");
    plan = CheckedPlan("he", "he");
  }
  const std::string folder = plan->BkupPath;
  // Tuesday and Thursday of one week, then the Tuesday to Thursday of the next.
  const char* days[] = {"2026-11-02T10:00:00", "2026-11-03T10:00:00", "2026-11-03T15:00:00",
                        "2026-11-10T10:00:00", "2026-11-11T10:00:00", "2026-11-12T10:00:00"};
  std::map<std::string, std::string> treeOf;  // the a.txt of each backup by its tree
  for (std::size_t i = 0; i < std::size(days); ++i) {
    test::WriteFileBytes(folder + "/a.txt", "第" + std::to_string(i + 1) + "个备份");
    // A big file that only the second backup holds: dropping it gives its space back.
    if (i == 1) test::WriteFileBytes(folder + "/大文件.bin", Shell("head -c 3000000 /dev/urandom | base64 -w0"));
    if (i == 2) fs::remove(PathFromUtf8(folder + "/大文件.bin"));
    const test::TBackupDate dated(days[i]);
    Backup(*plan, "桌面守卫自动执行的备份");
    ASSERT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());
    treeOf[ServerGit("he", "rev-parse HEAD^{tree}").substr(0, 40)] = test::ReadFileBytes(folder + "/a.txt");
  }
  const std::vector<std::string> before = SplitNonEmpty(ServerGit("he", "rev-list --first-parent HEAD"), '\n');
  ASSERT_EQ(before.size(), 7u);
  const std::string bigBlob = ServerGit("he", "rev-parse " + before[4] + ":大文件.bin").substr(0, 40);
  // What the pushes brought is no push under way any more.
  Shell("find " + ShellQuote(Repo("he") + "/objects") + " -type f -exec touch -d '3 hours ago' {} +");
  const std::uintmax_t sizeBefore = std::stoull(Shell("du -sk " + ShellQuote(Repo("he")) + " | cut -f1"));

  const std::string report = restricted.Administer("--maintain --keep daily=3,weekly=2 2>&1; echo \"exit $?\"");
  std::cout << report;
  EXPECT_NE(report.find("he：7个备份，删除3个，保留4个"), std::string::npos) << report;
  EXPECT_NE(report.find("共腾出"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("exit 0\n")) << report;
  // Kept: the newest of each of the last three days, and of the week before the newest of its week.
  const std::vector<std::string> after = SplitNonEmpty(ServerGit("he", "log --first-parent --format=%T%x09%cd --date=format-local:%m-%d_%H HEAD"), '\n');
  ASSERT_EQ(after.size(), 4u);
  const char* keptDays[] = {"11-12_10", "11-11_10", "11-10_10", "11-03_15"};
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].substr(41), keptDays[i]) << i;
    EXPECT_EQ(treeOf.count(after[i].substr(0, 40)), 1u) << "the same files as before: " << after[i];
  }
  for (const std::string& dropped : {before[4], before[5], before[6], bigBlob})
    EXPECT_EQ(ServerGit("he", "cat-file -e " + dropped + " 2>/dev/null || echo gone"), "gone\n") << dropped;
  const std::uintmax_t sizeAfter = std::stoull(Shell("du -sk " + ShellQuote(Repo("he")) + " | cut -f1"));
  EXPECT_LT(sizeAfter + 2500, sizeBefore) << sizeBefore << " KiB before, " << sizeAfter << " after";

  // The desktop's next run: on top of the rewritten newest backup, nothing dropped pushed back.
  test::WriteFileBytes(folder + "/b.txt", "之后");
  {
    const test::TBackupDate dated("2026-11-13T10:00:00");
    Backup(*plan, "桌面守卫自动执行的备份");
  }
  const auto log = BackupLog();
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(log);
  EXPECT_TRUE(test::Contains(log, "本地备份库已跟上服务器")) << test::Joined(log);
  EXPECT_EQ(ServerHead("he"), LocalHead(*plan));
  EXPECT_EQ(ServerGit("he", "rev-list --count HEAD"), "5\n");
  EXPECT_EQ(ServerGit("he", "rev-parse HEAD~1^{tree}").substr(0, 40), after[0].substr(0, 40));
  EXPECT_EQ(ServerFile("he", "b.txt"), "之后");
  // The run's trace landed with it.
  EXPECT_EQ(ServerGit("he", "rev-parse refs/lanqi/runs"), Git(folder, "rev-parse refs/lanqi/runs"));
  for (const std::string& dropped : {before[4], before[5], before[6], bigBlob})
    EXPECT_EQ(ServerGit("he", "cat-file -e " + dropped + " 2>/dev/null || echo gone"), "gone\n") << dropped;

  // A check after the next rewrite follows it too, and finds the two in step.
  const std::string report2 = restricted.Administer("--maintain --keep daily=2 2>&1; echo \"exit $?\"");
  EXPECT_NE(report2.find("he：5个备份，删除3个，保留2个"), std::string::npos) << report2;
  ASSERT_NE(ServerHead("he"), LocalHead(*plan));
  ASSERT_TRUE(Check->CheckPlan(plan.get()));
  const std::string checked = test::Joined(TakeLog());
  EXPECT_NE(checked.find("本地备份库已跟上服务器"), std::string::npos) << checked;
  EXPECT_NE(checked.find("本地仓库与服务器一致"), std::string::npos) << checked;
  EXPECT_EQ(ServerHead("he"), LocalHead(*plan));
  EXPECT_EQ(ServerGit("he", "rev-list --count HEAD"), "2\n");

  // Every kept backup comes back byte for byte, listed as the server holds them.
  const TPlanBackups backups = ReadPlanBackups(*plan, Check->Server());
  ASSERT_EQ(backups.History.Backups.size(), 2u) << backups.History.SourceLine;
  for (const TBackupRecord& backup : backups.History.Backups) {
    const TBackupFiles files = ReadPlanBackupFiles(backups, backup.Commit, folder);
    ASSERT_TRUE(files.Read) << files.Output;
    const fs::path into = Root.Path() / ("kept-" + backup.Commit);
    fs::create_directories(into);
    const TRestoreOutcome restored = RestoreFiles(TWorkRepo(files.RepoFolder), files.Files, PathToUtf8(into), {});
    ASSERT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
    const std::string tree = ServerGit("he", "rev-parse " + backup.Commit + "^{tree}").substr(0, 40);
    if (treeOf.count(tree)) {
      EXPECT_EQ(test::ReadFileBytes(into / "a.txt"), treeOf[tree]) << backup.Time;
    }
    EXPECT_FALSE(fs::exists(into / "大文件.bin")) << backup.Time;
  }
}

}  // namespace
}  // namespace lanqi
