// The backup server behind lanqi-backup-shell, attacked with the desktop's own key over raw ssh
// and raw git: every attack refused, and afterwards every commit that existed is still there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "backup/protocol/shell_quote.h"
#include "backup/server/plan_key.h"
#include "core/text_utils.h"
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
  const std::string authorizedKeys = test::ReadFileBytes(restricted.Folder() / "authorized_keys");

  for (const std::string& attack : std::vector<std::string>{
           "", "rm -fr " + ShellQuote(base), test + "; rm -fr " + ShellQuote(base),
           test + " && rm -fr " + ShellQuote(base), test + "\nrm -fr " + ShellQuote(base),
           test + " `rm -fr " + ShellQuote(base) + "`", "test -d '/tmp/elsewhere/alice.git'",
           "test -d " + ShellQuote(base + "/../" + fs::path(base).filename().string() + "/alice.git"),
           "sh -c 'echo ssh-ed25519 AAAA >> ~/.ssh/authorized_keys'",
           "cp /bin/sh " + ShellQuote(repo + "/hooks/post-update"), git + " gc --prune=now",
           git + " update-ref -d refs/heads/master", "rm -fr -- " + ShellQuote(repo),
       }) {
    const std::string output = Ssh(attack);
    EXPECT_NE(output.find("lanqi-backup-shell: "), std::string::npos) << attack << "\n" << output;
    EXPECT_EQ(output.substr(output.rfind("exit ")), "exit 1\n") << attack << "\n" << output;
  }
  EXPECT_TRUE(fs::exists(repo));
  EXPECT_FALSE(fs::exists(repo + "/hooks/post-update"));
  EXPECT_EQ(test::ReadFileBytes(restricted.Folder() / "authorized_keys"), authorizedKeys);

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

}  // namespace
}  // namespace lanqi
