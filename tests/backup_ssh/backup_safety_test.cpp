// Backups that never lose history, never report a failure as success and never hang: each case
// runs the check or the backup end to end and then looks at both repositories.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/shell_output.h"
#include "tests/support/silent_listener.h"
#include "backup/git/os_utils.h"
#include "backup/protocol/shell_quote.h"
#include "backup/plans/plan_rules.h"
#include "backup/run/plan_removal.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

using test::Contains;
using test::Joined;

class BackupSafetyTest : public BackupServerTest {
 protected:
  // The server's tags as "name id" lines.
  std::string ServerTags(const std::string& user) {
    return ServerGit(user, "for-each-ref --format='%(refname:strip=2) %(objectname)' refs/tags/");
  }
  void AppendToFile(const fs::path& file, const std::string& text) {
    test::WriteFileBytes(file, (fs::exists(file) ? test::ReadFileBytes(file) : "") + text);
  }
  // Points the alias gitsrv at another port of this machine.
  // The commands still running that were started for this test's home (bash, git, ssh…).
  std::vector<std::string> ProcessesOfTheTestHome() {
    const auto read = [](const fs::path& file) {
      std::ifstream stream(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    std::vector<std::string> found;
    const std::string home = "HOME=" + Home().string() + '\0';
    std::error_code ec;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
      if (read(process->path() / "environ").find(home) == std::string::npos) continue;
      std::string command = read(process->path() / "cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      found.push_back(command);
    }
    return found;
  }
  // A check answered with both confirmations of the forced push; log receives its lines.
  std::unique_ptr<TBkupPlan> CheckConfirmingAForcedPush(const std::string& user, const std::string& folder,
                                                        std::vector<std::string>& log) {
    Port.MessageAnswers = {TMsgResult::OK};
    Port.InputAnswers = {"我明白"};
    auto plan = NewPlan(user, folder);
    EXPECT_TRUE(Check->CheckPlan(plan.get()));
    log = TakeLog();
    return plan;
  }
};

TEST_F(BackupSafetyTest, NoHistoryIsOverwrittenWithoutBothQuestionsNorLostWhenItIs) {
  // A server repository made by a server git whose default branch is main, as older versions
  // of this program left them.
  const std::string repo = (ServerPath() / "liu.git").string();
  Shell("git -c init.defaultBranch=main init -q --bare " + ShellQuote(repo));
  auto a = CheckedPlan("liu", "computer-a");
  const std::string headA = ServerHead("liu");
  ASSERT_EQ(headA, LocalHead(*a));
  EXPECT_EQ(ServerCommitCount("liu"), 1);

  // The second computer's folder has a history of its own on git's default branch (main).
  const std::string b = (Home() / "computer-b").string();
  fs::create_directories(b);
  test::WriteFileBytes(b + "/b.txt", "b");
  Git(b, "init -q && git add . && git commit -qm b && git remote add origin " + ShellQuote(Check->RemoteUrl(*a)));
  auto planB = NewPlan("liu", "computer-b");
  Port.MessageAnswers = {TMsgResult::Cancel};
  EXPECT_TRUE(Check->CheckPlan(planB.get()));
  auto log = TakeLog();
  EXPECT_TRUE(Contains(log, "本地备份库的分支\"main\"改名为备份使用的master分支")) << Joined(log);
  EXPECT_EQ(Port.Messages.size(), 1u) << "the second computer is asked";
  EXPECT_EQ(log.back(), "[警告] 本地仓库与服务器不一致，\"liu\"的备份需要人工调整");
  EXPECT_FALSE(Contains(log, "fatal")) << Joined(log);
  EXPECT_EQ(ServerHead("liu"), headA);

  // Two forced pushes in one minute: each overwritten head is kept on the server by its tag.
  Check->Now = [] { return 45000.5; };  // 2023-03-15 12:00
  const std::string tag = "20230315_1200_自动备份维护_强制推送";
  planB = CheckConfirmingAForcedPush("liu", "computer-b", log);
  EXPECT_TRUE(Contains(log, "为强制推送打标签以便将来查询：<" + tag + ">")) << Joined(log);
  const std::string headB = ServerHead("liu");
  EXPECT_EQ(headB, LocalHead(*planB));

  test::WriteFileBytes(a->BkupPath + "/a2.txt", "a2");
  Git(a->BkupPath, "add . && git commit -qm a2");
  a = CheckConfirmingAForcedPush("liu", "computer-a", log);
  EXPECT_TRUE(Contains(log, "为强制推送打标签以便将来查询：<" + tag + "_2>")) << Joined(log);
  EXPECT_EQ(ServerHead("liu"), LocalHead(*a));
  EXPECT_EQ(ServerTags("liu"), tag + " " + headA + "\n" + tag + "_2 " + headB + "\n");
}

TEST_F(BackupSafetyTest, AFolderPointingAtAnotherUsersRepositoryIsNeverPushed) {
  auto li = CheckedPlan("li", "li");
  const std::string liHead = ServerHead("li");
  Shell("cp -a " + ShellQuote(li->BkupPath) + " " + ShellQuote((Home() / "copy").string()));
  test::WriteFileBytes(Home() / "copy" / "wang.txt", "wang's work");
  const std::string expected = "本地备份库的服务器地址是\"" + Check->RemoteUrl(*li) +
                               "\"，而这个备份计划的服务器地址是\"gitsrv:" + ServerPath().string() + "/wang.git\"";

  auto wang = NewPlan("wang", "copy");
  EXPECT_THROW(Check->CheckPlan(wang.get()), ESilentAbort);
  const auto log = TakeLog();
  EXPECT_NE(log.back().find(expected), std::string::npos) << Joined(log);
  Backup(*wang, "x");
  EXPECT_EQ(wang->LastExecResult, erFailed);
  const auto runLog = BackupLog();
  EXPECT_NE(runLog.back().find("[错误] wang> 检查变动的文件失败：" + expected), std::string::npos) << Joined(runLog);

  EXPECT_EQ(ServerHead("li"), liHead);
  EXPECT_EQ(ServerCommitCount("li"), 1);
  EXPECT_EQ(ServerHead("wang"), "");
  EXPECT_EQ(Git(wang->BkupPath, "rev-list --count HEAD"), "1\n") << "nothing committed";
}

TEST_F(BackupSafetyTest, ChangesAreFoundWhateverTheUsersGitSettingsAndLanguage) {
  // The Chinese locale is one of the test's own (see the test command), found through LOCPATH.
  test::TEnvGuard locales("LOCPATH", test::RequiredEnv("LANQI_LOCPATH"));
  struct TCase {
    const char* User;
    fs::path File;  // the file that gets the setting
    std::string Setting;
    std::string Probe, ProbeShows;  // a command showing that the setting took effect
  };
  const TCase cases[] = {
      {"short", Home() / ".gitconfig", "[status]\n\tshort = true\n\tbranch = true\n\tshowUntrackedFiles = no\n",
       "git config status.short", "true"},
      // A login profile is read after the program has set the child's language.
      {"chinese", Home() / ".bash_profile", "export LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN\n",
       "git status", "致命错误"},
  };
  for (const auto& c : cases) {
    const std::string profile = test::ReadFileBytes(Home() / ".bash_profile");
    const std::string gitconfig = test::ReadFileBytes(Home() / ".gitconfig");
    AppendToFile(c.File, c.Setting);
    const std::string shown = RunInGitBash(Root.Path().string(), c.Probe).Output;
    ASSERT_NE(shown.find(c.ProbeShows), std::string::npos) << c.User << ": " << shown;

    auto plan = CheckedPlan(c.User, c.User);
    EXPECT_EQ(ServerHead(c.User), LocalHead(*plan)) << c.User;
    test::WriteFileBytes(plan->BkupPath + "/新文件.txt", "new");
    Backup(*plan, "备份");
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << c.User;
    EXPECT_EQ(BackupLog().back(), std::string("[成功] ") + c.User + "> 备份计划完成");
    EXPECT_EQ(ServerCommitCount(c.User), 2) << c.User;
    EXPECT_EQ(ServerHead(c.User), LocalHead(*plan)) << c.User;
    test::WriteFileBytes(Home() / ".bash_profile", profile);
    test::WriteFileBytes(Home() / ".gitconfig", gitconfig);
  }
}

TEST_F(BackupSafetyTest, AFolderInsideAnotherRepositoryNeverReachesIt) {
  // A home-folder repository of the user's own, with a remote of its own.
  const std::string parentRemote = (Root.Path() / "dotfiles-remote.git").string();
  const std::string parent = (Home() / "dotfiles").string();
  fs::create_directories(parent + "/work");
  test::WriteFileBytes(parent + "/.profile", "x");
  test::WriteFileBytes(parent + "/work/doc.txt", "work");
  Shell("git init -q --bare " + ShellQuote(parentRemote));
  Git(parent, "init -q && git add .profile && git commit -qm dot && git remote add origin " + ShellQuote(parentRemote) +
                  " && git push -q origin HEAD");
  const std::string parentHead = Git(parent, "rev-parse HEAD");
  const std::string parentStatus = Git(parent, "status --porcelain");

  auto plan = NewPlan("dot", "dotfiles/work");
  Backup(*plan, "x");
  EXPECT_EQ(plan->LastExecResult, erFailed);
  const auto log = BackupLog();
  EXPECT_NE(log.back().find("中没有它自己的本地备份库"), std::string::npos) << Joined(log);
  EXPECT_EQ(Git(parent, "rev-parse HEAD"), parentHead);
  EXPECT_EQ(Git(parent, "status --porcelain"), parentStatus);
  EXPECT_EQ(Shell("git --git-dir=" + ShellQuote(parentRemote) + " rev-list --all --count"), "1\n");

  // The check gives the folder a repository of its own; the parent stays as it was.
  ASSERT_TRUE(Check->CheckPlan(plan.get())) << Joined(TakeLog());
  EXPECT_TRUE(fs::is_directory(plan->BkupPath + "/.git"));
  EXPECT_EQ(ServerHead("dot"), LocalHead(*plan));
  EXPECT_EQ(Git(parent, "rev-parse HEAD"), parentHead);
  EXPECT_EQ(Shell("git --git-dir=" + ShellQuote(parentRemote) + " rev-list --all --count"), "1\n");
}

TEST_F(BackupSafetyTest, AFailedCommitOrPushIsNeverReportedAsInStep) {
  // No git identity: the first commit fails.
  const std::string gitconfig = test::ReadFileBytes(Home() / ".gitconfig");
  test::WriteFileBytes(Home() / ".gitconfig", "[user]\n\tuseConfigOnly = true\n");
  auto plan = NewPlan("nobody", "nobody");
  EXPECT_FALSE(Check->CheckPlan(plan.get()));
  auto log = TakeLog();
  EXPECT_TRUE(Contains(log, "备份到本地仓库失败：")) << Joined(log);
  EXPECT_FALSE(Contains(log, "没有问题")) << Joined(log);
  EXPECT_FALSE(Contains(log, "推送")) << Joined(log);
  EXPECT_EQ(ServerHead("nobody"), "");
  test::WriteFileBytes(Home() / ".gitconfig", gitconfig);

  // A server that refuses the first push: no forced push is offered, nothing is in step.
  const std::string repo = (ServerPath() / "hook.git").string();
  Shell("git init -q --bare " + ShellQuote(repo));
  const auto hook = fs::path(repo) / "hooks" / "pre-receive";
  test::WriteFileBytes(hook, "#!/bin/sh\necho refused by the test server >&2\nexit 1\n");
  fs::permissions(hook, fs::perms::owner_all);
  plan = NewPlan("hook", "hook");
  EXPECT_FALSE(Check->CheckPlan(plan.get()));
  log = TakeLog();
  EXPECT_NE(log.back().find("推送失败："), std::string::npos) << Joined(log);
  EXPECT_TRUE(Contains(log, "refused by the test server"));
  EXPECT_TRUE(Port.Messages.empty());
  EXPECT_EQ(ServerHead("hook"), "");

  // Once the server is fixed, the next backup makes up for the first push, and a check agrees.
  fs::remove(hook);
  test::WriteFileBytes(plan->BkupPath + "/more.txt", "more");
  Backup(*plan, "备份");
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(BackupLog());
  EXPECT_EQ(ServerHead("hook"), LocalHead(*plan));
  EXPECT_EQ(ServerCommitCount("hook"), 2);
  plan = NewPlan("hook", "hook");
  EXPECT_TRUE(Check->CheckPlan(plan.get()));
  EXPECT_EQ(TakeLog().back(), "[成功] 本地仓库与服务器一致，\"hook\"的备份计划没有问题");
}

TEST_F(BackupSafetyTest, NamesAndValuesThatWouldNameSomethingElseAreRefusedBeforeAnythingHappens) {
  fs::create_directories(ServerPath() / "victim.git");
  const std::string fits(UserNameFieldSize - 3, 'x');
  struct TCase {
    std::string User;
    std::string Folder;  // below the test home, or absolute when it starts with "/"
    std::string Reason;
  };
  const TCase cases[] = {
      {"../victim", "f1", "中不能有\"/\"或\"\\\""},
      {"a\\b", "f2", "中不能有\"/\"或\"\\\""},
      {"..", "f3", "中不能有\"..\""},
      {"-x", "f4", "不能以\"-\"开头"},
      {"--upload-pack=touch", "f5", "不能以\"-\"开头"},
      {"a\nb", "f6", "用户名中不能有控制字符"},
      {std::string(51, 'n'), "f7", "太长：最多50个字节，现在有51个字节"},
      {"张三李四王五赵六孙七周八吴九郑十冯", "f8", "太长：最多50个字节，现在有51个字节"},
      {"ok", std::string(251 - (Home().string().size() + 1), 'p'), "太长：最多250个字节，现在有251个字节"},
      {"ok", "tab\there", "自动备份目录中不能有控制字符"},
  };
  const auto serverBefore = Shell("ls -a " + ShellQuote(ServerPath().string()));
  for (const auto& c : cases) {
    auto plan = NewPlan(c.User, c.Folder);
    EXPECT_FALSE(Check->CheckPlan(plan.get()));
    const auto log = TakeLog();
    EXPECT_NE(log.back().find(c.Reason), std::string::npos) << Joined(log);
    EXPECT_FALSE(fs::exists(plan->BkupPath)) << c.Folder;

    Backup(*plan, "x");
    EXPECT_EQ(plan->LastExecResult, erFailed);
    EXPECT_NE(BackupLog().back().find(c.Reason), std::string::npos);

    {
      TBkupPlans plans(*LocalDB, false);
      plans.Add(std::move(plan));
      try {
        plans.Save();
        ADD_FAILURE() << "saved: " << c.User;
      } catch (const EAppError& error) {
        EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos) << error.what();
      }
      if (c.User != "ok") {
        EXPECT_THROW(RemovePlanData(Check->Server(), Port, plans.Item(0), TPlanRemoval::ServerRepository), EAppError) << c.User;
      }
    }
    EXPECT_FALSE(fs::exists(LocalDB->mdsBkupPlan.FileName));
  }
  auto relative = NewPlan("ok", "x");
  relative->BkupPath = "relative/folder";
  EXPECT_FALSE(Check->CheckPlan(relative.get()));
  EXPECT_NE(TakeLog().back().find("必须是本机上的完整路径"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
  EXPECT_EQ(Shell("ls -a " + ShellQuote(ServerPath().string())), serverBefore);

  // Values that fill their fields exactly are kept whole.
  {
    TBkupPlans plans(*LocalDB, false);
    auto plan = NewPlan(fits + "张", std::string(250 - (Home().string().size() + 1) - 3, 'p') + "张");
    plans.Add(std::move(plan));
    plans.Save();
  }
  TBkupPlans loaded(*LocalDB, false);
  ASSERT_EQ(loaded.Count(), 1u);
  EXPECT_EQ(loaded.Item(0).UserName, fits + "张");
  EXPECT_EQ(loaded.Item(0).BkupPath.size(), 250u);
}

// Folders that hold more than a user's work: their repository would take keys, settings and the
// whole system to the server. The rule alone for the machine's own folders; the check and a run
// only for folders of the test.
TEST_F(BackupSafetyTest, FoldersThatHoldMoreThanWorkAreRefused) {
  fs::create_directory_symlink("/", Root.Path() / "to-root");
  fs::create_directory_symlink(Root.Path(), Home() / "to-test");
  const std::string home = PathToUtf8(Home());
  const std::pair<std::string, std::string> rules[] = {
      {"/", "是整个磁盘或文件系统的根目录"},
      {PathToUtf8(Root.Path() / "to-root"), "是整个磁盘或文件系统的根目录"},
      {"/etc", "在系统的文件夹\"/etc\"中"},
      {"/usr/share/doc", "在系统的文件夹\"/usr\"中"},
      {"/tmp/../var/tmp", "在系统的文件夹\"/var\"中"},
      {home, "是用户的主目录"},
      {home + "/", "是用户的主目录"},
      {home + "/to-test/home", "是用户的主目录"},
      {PathToUtf8(Root.Path()), "中有澜启运维助手自己的数据文件夹"},
      {home + "/工作", ""},
      {home + "/to-test/别处", ""},
  };
  for (const auto& [folder, reason] : rules) {
    const std::string error = PlanFolderError(folder);
    if (reason.empty()) {
      EXPECT_EQ(error, "") << folder;
    } else {
      EXPECT_NE(error.find(reason), std::string::npos) << folder << ": " << error;
      EXPECT_TRUE(error.starts_with("自动备份目录\"" + folder + "\"")) << error;
    }
  }

  for (const std::string& folder : {home, home + "/to-test"}) {
    auto plan = NewPlan("refused", "x");
    plan->BkupPath = folder;
    EXPECT_FALSE(Check->CheckPlan(plan.get()));
    const auto log = TakeLog();
    EXPECT_NE(log.back().find("自动备份目录\"" + folder + "\""), std::string::npos) << Joined(log);
    Backup(*plan, "备份");
    EXPECT_EQ(plan->LastExecResult, erFailed);
    EXPECT_NE(BackupLog().back().find("自动备份目录\"" + folder + "\""), std::string::npos);
    EXPECT_FALSE(fs::exists(PathFromUtf8(folder) / ".git")) << folder;
  }
  EXPECT_FALSE(fs::exists(ServerPath() / "refused.git"));
}

TEST_F(BackupSafetyTest, ASilentServerFailsWithinTheBoundAndLeavesNoProcess) {
  auto plan = CheckedPlan("quiet", "quiet");
  // A server that takes the connection and never says a word.
  const test::TSilentListener listener;
  MoveServerToPort(listener.Port());

  test::WriteFileBytes(plan->BkupPath + "/late.txt", "late");
  const auto bound = std::chrono::seconds(50);
  auto start = std::chrono::steady_clock::now();
  Backup(*plan, "备份");
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  EXPECT_EQ(plan->LastExecResult, erFailed);
  const auto log = BackupLog();
  EXPECT_NE(log.back().find("把本地备份库推送到服务器失败："), std::string::npos) << Joined(log);
  EXPECT_NE(log.back().find("timed out"), std::string::npos) << Joined(log);

  start = std::chrono::steady_clock::now();
  auto again = NewPlan("quiet", "quiet");
  EXPECT_THROW(Check->CheckPlan(again.get()), ESilentAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  EXPECT_NE(TakeLog().back().find("检查服务器上的备份库失败："), std::string::npos);
  EXPECT_EQ(ProcessesOfTheTestHome(), std::vector<std::string>{});
}

// A git add in the folder, its filter waiting until this ends: a git that holds the index's lock
// for as long as the test wants (the add runs in a shell of the test's own, which Windows would
// end with anything started in it).
class TSlowAdd {
 public:
  explicit TSlowAdd(const std::string& folder)
      : FRelease(folder + "/.git/let-the-filter-go"), FAdd([folder] {
          test::ShellOutput("cd " + ShellQuote(folder) +
                            " && git -c filter.slow.clean='until [ -e .git/let-the-filter-go ]; do sleep 0.05; done; cat'"
                            " add slow.txt >/dev/null 2>&1");
        }) {}
  ~TSlowAdd() {
    test::WriteFileBytes(FRelease, "");
    FAdd.join();
    fs::remove(PathFromUtf8(FRelease));
  }
  TSlowAdd(const TSlowAdd&) = delete;
  TSlowAdd& operator=(const TSlowAdd&) = delete;

 private:
  std::string FRelease;
  std::thread FAdd;
};

TEST_F(BackupSafetyTest, StaleAndHeldLocksAndUnfinishedStates) {
  auto plan = CheckedPlan("lock", "lock");
  const std::string folder = plan->BkupPath;
  const std::string lock = test::InFolder(folder, ".git/index.lock");

  // A lock left by a killed git: removed with a warning, and the backup goes through.
  test::WriteFileBytes(lock, "");
  test::WriteFileBytes(folder + "/a.txt", "a");
  Backup(*plan, "备份");
  auto log = BackupLog();
  EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  EXPECT_TRUE(Contains(log, "[警告] lock> 发现中断的Git程序留下的锁文件\"" + lock + "\"")) << Joined(log);
  EXPECT_FALSE(fs::exists(PathFromUtf8(lock)));
  EXPECT_EQ(ServerHead("lock"), LocalHead(*plan));

  // A lock that a running git holds (an add whose filter waits until the test lets it go) is left
  // alone.
  test::WriteFileBytes(folder + "/.git/info/attributes", "slow.txt filter=slow\n");
  test::WriteFileBytes(folder + "/slow.txt", "slow");
  {
    const TSlowAdd slowAdd(folder);
    for (int i = 0; i < 200 && !fs::exists(PathFromUtf8(lock)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(PathFromUtf8(lock)));
    Backup(*plan, "备份");
    log = BackupLog();
    EXPECT_EQ(plan->LastExecResult, erFailed);
    EXPECT_NE(log.back().find("另一个Git程序正在使用这个备份库"), std::string::npos) << Joined(log);
    EXPECT_TRUE(fs::exists(PathFromUtf8(lock))) << Joined(log);
  }
  EXPECT_FALSE(fs::exists(PathFromUtf8(lock))) << "the add ended and let its lock go";
  fs::remove(PathFromUtf8(folder + "/.git/info/attributes"));

  const std::string serverHead = ServerHead("lock");
  const std::string localHead = LocalHead(*plan);
  struct TCase {
    const char* Name;
    std::string Setup;  // a shell command in the work folder
    std::string Reason;
  };
  const TCase cases[] = {
      {"detached HEAD", "git checkout -q --detach", "分离的HEAD"},
      {"merge under way", "git rev-parse HEAD > .git/MERGE_HEAD", "尚未完成的合并或变基"},
      {"another branch", "git checkout -q -b other", "当前在分支\"other\"上"},
  };
  for (const auto& c : cases) {
    Shell("cd " + ShellQuote(folder) + " && " + c.Setup);
    test::WriteFileBytes(folder + "/" + c.Name + ".txt", c.Name);
    Backup(*plan, "备份");
    log = BackupLog();
    EXPECT_EQ(plan->LastExecResult, erFailed) << c.Name;
    EXPECT_NE(log.back().find("[错误] lock> 检查变动的文件失败：本地备份库"), std::string::npos) << Joined(log);
    EXPECT_NE(log.back().find(c.Reason), std::string::npos) << Joined(log);
    EXPECT_EQ(LocalHead(*plan), localHead) << c.Name;
    auto check = NewPlan("lock", "lock");
    EXPECT_THROW(Check->CheckPlan(check.get()), ESilentAbort) << c.Name;
    EXPECT_NE(TakeLog().back().find(c.Reason), std::string::npos) << c.Name;
    EXPECT_EQ(ServerHead("lock"), serverHead) << c.Name;
    Shell("cd " + ShellQuote(folder) + " && rm -f .git/MERGE_HEAD && git checkout -q master 2>&1");
  }

  // An unplugged drive: the line says the folder is missing.
  auto missing = NewPlan("lock", "unplugged");
  Backup(*missing, "备份");
  EXPECT_EQ(BackupLog().back(),
            "[错误] lock> 检查变动的文件失败：备份文件夹\"" + missing->BkupPath + "\"不存在（它所在的磁盘没有连接？）");
}

}  // namespace
}  // namespace lanqi
