/*
 * Checks backup plans against a git server reached over ssh, and judges the result by the log, the
 * files in the work folder and the commits on both sides. A test makes a plan, hands it to
 * CheckPlan and then takes the log, so that the next step's expectations see only its own lines.
 * Answers to message boxes and input prompts are queued in Port beforehand, and the questions
 * asked are read back from it. A check can end in three ways that the tests keep apart: true,
 * false for a refusal, or ESilentAbort once a failed command has been logged.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "core/app_errors.h"
#include "platform/files.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "backup/protocol/shell_quote.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

// Matches a part of a line, case and spaces included; an empty log contains nothing.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

class RepoCheckTest : public BackupServerTest {};

TEST_F(RepoCheckTest, SettingsComeFromTheConfigurationWithTheirDefaultsStored) {
  EXPECT_EQ(Check->Server().Host, "gitsrv");
  EXPECT_EQ(Check->Server().Path, ServerPath().string());
  EXPECT_EQ(Config->GetValue("备份服务器地址"), "gitsrv");
  EXPECT_TRUE(Config->Modified());
  // Constructing the check is the whole action: no plan is checked, yet the default path can be
  // read back from the configuration afterwards.
  TAppConfig empty((Root.Path() / "empty.cfg").string(), false);
  TBkupRepoCheck defaults(empty, Port);
  EXPECT_EQ(empty.GetValue("服务器上的备份路径"), "/backup/personal/git");
}

TEST_F(RepoCheckTest, NewUserThenTheSameFolderAgain) {
  auto plan = NewPlan("张三", "张三的工作文件");
  ASSERT_TRUE(Check->CheckPlan(plan.get()));
  const auto log = TakeLog();
  std::cout << "Log of a new user's check:\n" << Joined(log);
  const std::string folder = plan->BkupPath;
  for (const char* file : {".gitignore", "git_folder.ico", "desktop.ini", "!执行备份.bat"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + file)) << file;
    EXPECT_TRUE(Contains(log, std::string("创建文件\"") + file + "\"")) << file;
  }
  // The exact size shows that the icon was written in full, which its existence alone would not.
  EXPECT_EQ(fs::file_size(folder + "/git_folder.ico"), 67646u);
  // Masking with owner_write leaves none only if the owner cannot write the file.
  EXPECT_EQ((fs::status(folder + "/.gitignore").permissions() & fs::perms::owner_write), fs::perms::none);
  EXPECT_TRUE(fs::exists(Home() / "Desktop" / "张三的工作文件.desktop"));
  EXPECT_EQ(log.front(), "[信息] >>> 开始检查\"张三\"的备份计划");
  EXPECT_TRUE(Contains(log, "服务器上的备份库不存在，现在创建"));
  EXPECT_TRUE(Contains(log, "本地备份库不存在，现在创建"));
  EXPECT_TRUE(Contains(log, "推送完成，服务器上的备份库当前的备份标识码是："));
  EXPECT_EQ(log.back(), "[成功] 本地仓库与服务器一致，\"张三\"的备份计划没有问题");
  EXPECT_EQ(ServerHead("张三"), LocalHead(*plan));
  // The whole output is compared, so this also proves that the new repository holds a single
  // commit.
  EXPECT_EQ(Shell("cd " + ShellQuote(folder) + " && git log --format=%s"), "初始化备份\n");
  EXPECT_EQ(plan->LocalCommitId, plan->ServerCommitId);

  // A second check of the same folder keeps the four files and pushes nothing.
  auto again = NewPlan("张三", "张三的工作文件");
  ASSERT_TRUE(Check->CheckPlan(again.get()));
  const auto second = TakeLog();
  for (const char* file : {".gitignore", "git_folder.ico", "desktop.ini", "!执行备份.bat"})
    EXPECT_TRUE(Contains(second, std::string("文件\"") + file + "\"已经存在，跳过创建")) << file;
  EXPECT_TRUE(Contains(second, "目前文件夹内容与本地备份库一致，无需备份"));
  EXPECT_TRUE(Contains(second, "本地备份库和服务器一致，无需推送"));
  // Still the one commit of the first check.
  EXPECT_EQ(ServerCommitCount("张三"), 1);
}

TEST_F(RepoCheckTest, ServerHistoryMeetsAnotherFolder) {
  auto first = NewPlan("lisi", "first");
  ASSERT_TRUE(Check->CheckPlan(first.get()));
  TakeLog();

  // A folder with files of its own but no repository is refused.
  fs::create_directories(Home() / "busy");
  // This one file makes the folder non-empty, and without .git nothing ties it to the server's
  // backups.
  test::WriteFileBytes(Home() / "busy" / "own.txt", "mine");
  auto busy = NewPlan("lisi", "busy");
  EXPECT_FALSE(Check->CheckPlan(busy.get()));
  auto refused = TakeLog();
  EXPECT_NE(refused.back().find("由于指定的目录非空，但是没有本地备份记录"), std::string::npos) << Joined(refused);
  EXPECT_FALSE(fs::exists(Home() / "busy" / "!执行备份.bat"));
  EXPECT_FALSE(fs::exists(Home() / "busy" / ".git")) << "an empty repository would pass for its own at the next run";
  EXPECT_EQ(ServerCommitCount("lisi"), 1);

  // The first folder, its .git deleted, is a backup folder all the same: its repository comes
  // back from the server and the folder as it is becomes the next backup.
  RemoveFolderTree(first->BkupPath + "/.git");
  // Makes the folder differ from the server's newest backup, so the rebuild must be followed by a
  // commit and a push.
  test::WriteFileBytes(first->BkupPath + "/之后.txt", "之后");
  auto again = NewPlan("lisi", "first");
  ASSERT_TRUE(Check->CheckPlan(again.get())) << Joined(TakeLog());
  const auto rebuilt = TakeLog();
  EXPECT_TRUE(Contains(rebuilt, "它的本地备份库不见了，现在从服务器上的备份重建本地备份库")) << Joined(rebuilt);
  // Two, not one: the new backup was added to the server's history instead of replacing it.
  EXPECT_EQ(ServerCommitCount("lisi"), 2);
  EXPECT_EQ(ServerFile("lisi", "之后.txt"), "之后");
  EXPECT_EQ(LocalHead(*again), ServerHead("lisi"));
  EXPECT_NE(rebuilt.back().find("备份计划没有问题"), std::string::npos) << Joined(rebuilt);

  // An empty folder gets the server's history back.
  auto empty = NewPlan("lisi", "empty");
  fs::create_directories(empty->BkupPath);
  ASSERT_TRUE(Check->CheckPlan(empty.get()));
  auto pulled = TakeLog();
  EXPECT_TRUE(Contains(pulled, "指定的文件夹是空的，可以安全地从服务器下载备份库")) << Joined(pulled);
  EXPECT_TRUE(fs::exists(empty->BkupPath + "/!执行备份.bat"));
  EXPECT_TRUE(fs::exists(empty->BkupPath + "/git_folder.ico"));
  EXPECT_EQ(LocalHead(*empty), ServerHead("lisi"));
  EXPECT_NE(pulled.back().find("备份计划没有问题"), std::string::npos);
}

// Two folders of one user fork from a shared commit. Forcing b's history onto the server takes OK
// in the message box and then the exact phrase typed in.
TEST_F(RepoCheckTest, DifferingHistoriesNeedBothConfirmationsForAForcedPush) {
  auto a = NewPlan("wang", "a");
  ASSERT_TRUE(Check->CheckPlan(a.get()));
  auto b = NewPlan("wang", "b");
  fs::create_directories(b->BkupPath);
  ASSERT_TRUE(Check->CheckPlan(b.get()));
  // Both folders move on: a's change reaches the server, b's stays local.
  test::WriteFileBytes(a->BkupPath + "/from-a.txt", "a");
  Backup(*a, "a");
  test::WriteFileBytes(b->BkupPath + "/from-b.txt", "b");
  // Plain git commits without pushing, so b now has a commit the server lacks, while the server
  // has a's.
  Shell("cd " + ShellQuote(b->BkupPath) + " && git add . && git commit -qm b");
  const std::string serverBefore = ServerHead("wang");
  TakeLog();

  // In order: the box cancelled, OK with no input queued, the phrase with a trailing space, and a
  // wrong phrase. The third shows that the input is not trimmed before it is compared.
  const std::pair<std::vector<TMsgResult>, std::vector<std::string>> refusals[] = {
      {{TMsgResult::Cancel}, {}}, {{TMsgResult::OK}, {}}, {{TMsgResult::OK}, {"我明白 "}}, {{TMsgResult::OK}, {"不明白"}}};
  for (const auto& [answers, inputs] : refusals) {
    Port.MessageAnswers.assign(answers.begin(), answers.end());
    Port.InputAnswers.assign(inputs.begin(), inputs.end());
    auto check = NewPlan("wang", "b");
    // A declined push still returns true; only the log's last line tells that the histories
    // differ.
    EXPECT_TRUE(Check->CheckPlan(check.get()));
    auto log = TakeLog();
    EXPECT_EQ(log.back(), "[警告] 本地仓库与服务器不一致，\"wang\"的备份需要人工调整");
    EXPECT_EQ(ServerHead("wang"), serverBefore);
  }
  const auto& warning = Port.Messages.back().Request;
  EXPECT_EQ(warning.Title, "提示");
  EXPECT_EQ(warning.DefaultButton, TMsgResult::Cancel);
  EXPECT_EQ(Port.InputPrompts.back(), "请输入\"我明白\"以开始强制推送");

  Port.MessageAnswers = {TMsgResult::OK};
  Port.InputAnswers = {"我明白"};
  auto check = NewPlan("wang", "b");
  EXPECT_TRUE(Check->CheckPlan(check.get()));
  auto forced = TakeLog();
  EXPECT_TRUE(Contains(forced, "由于服务器和本地备份库不一致，强制推送本地备份库到服务器")) << Joined(forced);
  EXPECT_TRUE(Contains(forced, "_自动备份维护_强制推送>"));
  EXPECT_EQ(forced.back(), "[成功] 本地仓库与服务器一致，\"wang\"的备份计划没有问题");
  EXPECT_EQ(ServerHead("wang"), LocalHead(*check));
  // The overwritten history stays on the server under the tag.
  EXPECT_EQ(ServerGit("wang", "for-each-ref --format='%(objectname)' refs/tags/"), serverBefore + "\n");
}

TEST_F(RepoCheckTest, FailuresEndTheCheckWithTheCommandsOutput) {
  // A server that cannot be reached: the existence test fails and the check ends at once.
  Config->SetValue("备份服务器地址", "no-such-host.invalid");
  // A second check built after the setting changed; the fixture's own Check still serves the
  // broken folder below.
  TBkupRepoCheck unreachable(*Config, Port);
  auto plan = NewPlan("zhao", "zhao");
  EXPECT_THROW(unreachable.CheckPlan(plan.get()), ESilentAbort);
  auto log = TakeLog();
  EXPECT_NE(log.back().find("检查服务器上的备份库失败：无法连接备份服务器，请检查备份服务器的地址和网络后再试"), std::string::npos) << log.back();
  EXPECT_NE(log.back().find("no-such-host.invalid"), std::string::npos) << log.back();
  // The server is tested before anything local is made, so a failure there leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(plan->BkupPath));

  // A folder whose repository is broken.
  fs::create_directories(Home() / "broken" / ".git");
  auto broken = NewPlan("zhao", "broken");
  EXPECT_THROW(Check->CheckPlan(broken.get()), ESilentAbort);
  log = TakeLog();
  EXPECT_NE(log.back().find("检查本地备份库失败："), std::string::npos) << Joined(log);

  // No plan, or no Git: nothing runs.
  EXPECT_FALSE(Check->CheckPlan(nullptr));
  test::TEnvGuard noGit("PATH", "/nonexistent");
  EXPECT_FALSE(Check->CheckPlan(plan.get()));
  // Comparing the whole log also shows that the null plan above logged nothing.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"[警告] 这台电脑尚未安装Git软件，无法检查备份计划"});
}

// With an unknown host key or a refused login key, ssh must fail with its own message in the log
// instead of stopping at a prompt.
TEST_F(RepoCheckTest, SshNeverWaitsForAnAnswer) {
  const std::string config = test::ReadFileBytes(Home() / ".ssh" / "config");
  test::WriteFileBytes(Root.Path() / "empty_known_hosts", "");
  Shell("ssh-keygen -q -t ed25519 -N '' -f " + ShellQuote((Root.Path() / "stranger").string()));
  // Each case replaces one setting of the gitsrv block.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"UserKnownHostsFile ", (Root.Path() / "empty_known_hosts").string(), "Host key verification failed"},
      {"IdentityFile ", (Root.Path() / "stranger").string(), "Permission denied"},
  };
  for (const auto& [key, value, message] : cases) {
    // Starts from the original text each time, so only one setting is wrong per case.
    std::string changed = config;
    const auto start = changed.find(key);
    ASSERT_NE(start, std::string::npos) << key;
    // Replaces from the key up to the line's end and keeps the newline: in "IdentityFile /old\n"
    // found at 0, the newline is at 17, so 17 characters go.
    changed.replace(start, changed.find('\n', start) - start, key + value);
    test::WriteFileBytes(Home() / ".ssh" / "config", changed);
    auto plan = NewPlan("zheng", "zheng");
    EXPECT_THROW(Check->CheckPlan(plan.get()), ESilentAbort);
    auto log = TakeLog();
    EXPECT_NE(log.back().find("检查服务器上的备份库失败："), std::string::npos);
    EXPECT_NE(log.back().find(message), std::string::npos) << log.back();
  }
}

TEST_F(RepoCheckTest, HostileUserNamesNameAPathAndNothingElse) {
  // Names with "/" or a leading "-" are refused outright (see the safety tests); these pass and
  // must reach every shell, local and remote, as one literal word.
  const std::string marker = "lanqi_pwned";
  // Quotes, spaces, substitutions, a command separator and a word that looks like a git option:
  // each would change the command if a shell split or expanded the name.
  const std::string names[] = {"O'Brien",          "a b",      "$(touch " + marker + ")", ";touch \"$HOME\"" + marker,
                               "`touch " + marker + "`", "张三\"x\"", "x --upload-pack=touch"};
  // Where a command run from a name could leave its file: the working folder, the test's home and
  // the server's folder. The home from the password database is added because a session opened by
  // the ssh server need not use this process's HOME.
  std::vector<fs::path> places{fs::current_path(), Home(), ServerPath(), getpwuid(getuid())->pw_dir};
  int index = 0;
  for (const auto& name : names) {
    // The folder gets a plain numbered name, so the user name alone carries the odd characters.
    auto plan = NewPlan(name, "hostile" + std::to_string(index++));
    places.push_back(plan->BkupPath);
    ASSERT_TRUE(Check->CheckPlan(plan.get())) << name << "\n" << Joined(TakeLog());
    test::WriteFileBytes(plan->BkupPath + "/change.txt", name);
    Backup(*plan, "消息 '" + name + "'");
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << name << "\n" << Joined(BackupLog());
    EXPECT_TRUE(fs::is_directory(ServerPath().string() + "/" + name + ".git")) << name;
    // The check's first backup and the one just made.
    EXPECT_EQ(ServerCommitCount(name), 2) << name;
    EXPECT_EQ(Shell("cd " + ShellQuote(plan->BkupPath) + " && git log -1 --format=%s"), "消息 '" + name + "'\n");
    TakeLog();
  }
  for (const auto& place : places) {
    EXPECT_FALSE(fs::exists(place / marker)) << place;
    // The marker is also sought glued to the path, because touch "$HOME"lanqi_pwned with a home of
    // /home/u would make /home/ulanqi_pwned beside the folder, not in it.
    EXPECT_FALSE(fs::exists(place.string() + marker)) << place;
  }
}

}  // namespace
}  // namespace lanqi
