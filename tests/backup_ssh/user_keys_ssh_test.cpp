// Keys per user through a real sshd set up as an administrator does: the shared key forced
// through lanqi-backup-shell, and sshd asking the shell for the users' keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "backup/server/plan_key.h"
#include "core/app_errors.h"
#include "platform/folders.h"
#include "tests/support/backup_server_home.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
using C = TServerCommand;

class UserKeysSshTest : public BackupServerTest {
 protected:
  // ssh to gitsrv, with the shared key or (keyFile) a user's key offered first.
  std::string SshWith(const std::string& keyFile) const {
    return "ssh -F " + ShellQuote((Home() / ".ssh" / "config").string()) +
           (keyFile.empty() ? "" : " -i " + ShellQuote(keyFile) + " -o IdentitiesOnly=yes");
  }
  // The command line the desktop would send, over ssh; its output, then "exit N".
  std::string Send(const std::string& keyFile, C command, const std::string& user, const std::string& key = "") {
    const std::string line = ServerCommandLine(command, {ServerPath().string(), user, "", "", key});
    return Shell(SshWith(keyFile) + " gitsrv " + ShellQuote(line) + "; echo \"exit $?\"");
  }
  std::string Fetch(const std::string& keyFile, const std::string& user) {
    const std::string url = "gitsrv:" + (ServerPath() / (user + ".git")).string();
    return Shell("GIT_SSH_COMMAND=" + ShellQuote(SshWith(keyFile)) + " git ls-remote " + ShellQuote(url) +
                 " >/dev/null 2>&1 && printf ok || printf refused");
  }
  // A push of a commit of the test's own to the user's repository.
  std::string Push(const std::string& keyFile, const std::string& user) {
    const std::string folder = (Root.Path() / "pusher").string();
    Shell("git init -q " + ShellQuote(folder) + " && cd " + ShellQuote(folder) +
          " && git -c user.name=t -c user.email=t@t commit -q --allow-empty -m push");
    const std::string url = "gitsrv:" + (ServerPath() / (user + ".git")).string();
    return Shell("cd " + ShellQuote(folder) + " && GIT_SSH_COMMAND=" + ShellQuote(SshWith(keyFile)) + " git push -q " +
                 ShellQuote(url) + " HEAD:refs/heads/master >/dev/null 2>&1 && printf ok || printf refused");
  }
  // A new key pair; its public half as registered (no comment).
  std::string NewKey(const std::string& name) {
    const std::string file = (Root.Path() / name).string();
    Shell("ssh-keygen -q -t ed25519 -N '' -C x -f " + ShellQuote(file));
    const std::string pub = test::ReadFileBytes(file + ".pub");
    Keys[file] = pub.substr(0, pub.rfind(' '));
    return file;
  }
  std::map<std::string, std::string> Keys;
};

TEST_F(UserKeysSshTest, AUsersKeyReachesItsRepositoryAloneAndTheSharedKeyNoLonger) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home());
  for (const char* user : {"alice", "bob"}) ASSERT_TRUE(Send("", C::CreateRepo, user).ends_with("exit 0\n"));
  EXPECT_EQ(Fetch("", "alice"), "ok");
  const std::string alice = NewKey("alice_key"), other = NewKey("other_key");
  EXPECT_TRUE(Send("", C::RegisterKey, "alice", Keys[alice]).ends_with("exit 0\n"));

  EXPECT_EQ(Fetch(alice, "alice"), "ok");
  EXPECT_EQ(Send(alice, C::TestRepo, "alice"), "exit 0\n");
  EXPECT_EQ(Fetch(alice, "bob"), "refused");
  EXPECT_EQ(Push(alice, "bob"), "refused");
  EXPECT_EQ(ServerHead("bob"), "");
  EXPECT_EQ(Push(alice, "alice"), "ok");
  EXPECT_EQ(Fetch("", "alice"), "refused") << "the shared key no longer reads alice's backups";
  EXPECT_EQ(Fetch("", "bob"), "ok");
  const std::string again = Send("", C::RegisterKey, "alice", Keys[other]);
  EXPECT_TRUE(again.find("lanqi-backup-shell: ") != std::string::npos && again.ends_with("exit 1\n")) << again;
  EXPECT_EQ(Fetch(other, "alice"), "refused");
}

// As the desktop does it: the check registers the plan's key, and from then on the folder's own
// work goes with it; another computer is turned away until the administrator removes the key.
TEST_F(UserKeysSshTest, APlanRegistersItsKeyAndALostComputerGivesWayOnlyToTheAdministrator) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home());
  auto plan = CheckedPlan("alice", "alice");
  const std::string registered = test::ReadFileBytes(ServerPath() / ".lanqi-keys" / "alice.pub");
  EXPECT_EQ(test::ReadFileBytes(PlanKeyFile("alice") + ".pub").find(registered.substr(0, registered.size() - 1)), 0u)
      << registered;
  test::WriteFileBytes(plan->BkupPath + "/a.txt", "a");
  Backup(*plan, "备份");
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  EXPECT_EQ(ServerFile("alice", "a.txt"), "a");
  EXPECT_EQ(Fetch("", "alice"), "refused");

  // A new computer: a profile of its own, so no key of the plan.
  const test::TUserProfile other(Root.Path() / "computer-b");
  test::PrepareBackupServerHome(other.Home());
  test::WriteFileBytes(other.Home() / ".ssh" / "config", test::ReadFileBytes(restricted.Folder() / "ssh_config"));
  ForceDirectories(GetAppFolder());
  TBkupPlan moved;
  moved.UserName = "alice";
  moved.BkupPath = (other.Home() / "alice").string();
  EXPECT_THROW(Check->CheckPlan(&moved), ESilentAbort);
  EXPECT_NE(test::Joined(TakeLog()).find("已经登记了自己备份计划的密钥"), std::string::npos);

  EXPECT_NE(restricted.Administer("--remove-key alice").find("已删除"), std::string::npos);
  EXPECT_TRUE(Check->CheckPlan(&moved)) << test::Joined(TakeLog());
  EXPECT_EQ(test::ReadFileBytes(moved.BkupPath + "/a.txt"), "a") << "the new computer gets the backups back";
  EXPECT_EQ(Fetch(PlanKeyFile("alice"), "alice"), "ok");
}

// What runs git in the folder itself, as its batch file does (git add, commit and push, each in
// Git's login shell), goes with the plan's key: the shared key no longer reaches the repository.
// So does a folder set up by an earlier version, which kept the key's options elsewhere, after
// its next backup.
TEST_F(UserKeysSshTest, TheFoldersOwnBackupGoesWithThePlansKey) {
  const test::TRestrictedServer restricted(Root.Path() / "sshd", ServerPath(), Home());
  auto plan = CheckedPlan("alice", "alice");
  ASSERT_EQ(Fetch("", "alice"), "refused");
  const auto folderBackup = [&](const std::string& file, const std::string& bytes) {
    test::WriteFileBytes(plan->BkupPath + "/" + file, bytes);
    const std::string batch = "cd " + ShellQuote(plan->BkupPath) +
                              " && bash --login -c 'git add .' && bash --login -c 'git commit -q -m \"人工备份\"'"
                              " && bash --login -c 'git push -q' 2>&1";
    const std::string output = Shell(batch);
    EXPECT_EQ(ServerFile("alice", file), bytes) << output;
    EXPECT_EQ(ServerGit("alice", "log -1 --format=%s master"), "人工备份\n");
    EXPECT_EQ(ServerHead("alice"), LocalHead(*plan));
  };
  folderBackup("b.txt", "b");

  Git(plan->BkupPath, "config --unset core.sshCommand && git config lanqi.sshOptions " + ShellQuote(PlanKeyOptions("alice")));
  test::WriteFileBytes(plan->BkupPath + "/c.txt", "c");
  Backup(*plan, "备份");
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  EXPECT_EQ(Git(plan->BkupPath, "config --get-all lanqi.sshOptions"), "");
  folderBackup("d.txt", "d");
}

}  // namespace
}  // namespace lanqi
