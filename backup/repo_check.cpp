/*
 * Walks one backup plan from checking to a finished first backup by running git and ssh commands
 * through a bash and reading their text output. CheckPlan is the driver: the server repository is
 * examined first, then the local one, then InitialBackup commits, pushes or pulls as the two
 * results require. The steps share their findings through the plan's ServerCommitId and
 * LocalCommitId, where an empty value stands for no backups, and each step that changes a
 * repository reads its id again. Whether the two ids are equal decides if a push is needed, if a
 * forced push is offered and which closing line is logged.
 */
#include "repo_check.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_errors.h"
#include "app_platform.h"
#include "date_time.h"
#include "embedded_resources.h"
#include "os_utils.h"
#include "shell_quote.h"

namespace lanqi {

namespace {

std::string LogIndent(int level) { return std::string(static_cast<std::size_t>(4 * level), ' '); }
std::string L1(const std::string& text) { return LogIndent(1) + text; }
std::string L2(const std::string& text) { return LogIndent(2) + text; }

// show prints the short id and then the commit's details; head keeps the id line alone. In
// ShowServerCommit the pipe is part of the remote command, so head runs on the server.
constexpr const char* ShowCommand = " show --pretty=%h | head -n1";
constexpr const char* NoCommitsYet = "does not have any commits yet";
constexpr const char* ForcePushOptions = "--force --set-upstream origin master";

std::string SettingOrDefault(TAppConfig& config, const char* key, const char* fallback) {
  std::string value = config.GetValue(key);
  // An empty stored value counts as missing and is overwritten by the fallback.
  if (!value.empty()) return value;
  config.SetValue(key, fallback);
  return fallback;
}

bool FolderExists(const std::string& folder) {
  std::error_code ec;
  // With the error code overload a path that cannot be examined gives false instead of an
  // exception.
  return std::filesystem::is_directory(PathFromUtf8(folder), ec);
}

// "show … | head -n1" succeeds whatever git said (head has the last word): only a short hex id
// with its line end is a commit id.
bool IsCommitId(const std::string& output) {
  std::string id = output;
  if (!id.empty() && id.back() == '\n') id.pop_back();
  // Git abbreviates ids to no fewer than 4 digits, and a full SHA-256 id has 64. "a1b2c3d\n"
  // passes as 7 digits; an empty output or a text starting "fatal:" does not.
  return id.size() >= 4 && id.size() <= 64 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The last part of a folder path: the shortcut's name.
std::string LastPart(const std::string& folder) {
  // With a backslash as delimiter, "D:\work\docs" gives "docs"; a text without a delimiter is
  // returned whole.
  const auto delimiter = folder.find_last_of(PathDelim);
  return delimiter == std::string::npos ? folder : folder.substr(delimiter + 1);
}

}  // namespace

// The settings are copied here and config is not kept, so a later change of the configuration does
// not reach this object.
TBkupRepoCheck::TBkupRepoCheck(TAppConfig& config, TUserPort& port)
    : Now(LocalNowDateTime),
      FPort(port),
      FBkupServer(SettingOrDefault(config, "备份服务器地址", "gitsrv")),
      FBkupServerPath(SettingOrDefault(config, "服务器上的备份路径", "/backup/personal/git")) {}

std::string TBkupRepoCheck::Repo(const TBkupPlan& plan) const { return FBkupServerPath + "/" + plan.UserName + ".git"; }

// For the default settings and a user "demo" this gives "gitsrv:/backup/personal/git/demo.git",
// the form in which git reaches a path over ssh.
std::string TBkupRepoCheck::RemoteUrl(const TBkupPlan& plan) const { return FBkupServer + ":" + Repo(plan); }

// Does not return, so the code after a failed step never runs and callers need no result to test.
void TBkupRepoCheck::AbortWith(const std::string& text) {
  LogError(text);
  Abort();
}

bool TBkupRepoCheck::ShowServerCommit(const TBkupPlan& plan, std::string& output) {
  const std::string remote = "git " + ShellQuote("--git-dir=" + Repo(plan)) + ShowCommand;
  return RunInGitBash("", SshCommand(FixedServerAlias, remote), output);
}

bool TBkupRepoCheck::ShowLocalCommit(const TBkupPlan& plan, std::string& output) {
  return RunInGitBash(plan.BkupPath, std::string("git") + ShowCommand, output);
}

bool TBkupRepoCheck::CheckPlan(TBkupPlan* plan) {
  if (!plan) return false;
  if (!IsGitInstalled()) {
    LogWarn("这台电脑尚未安装Git软件，无法检查备份计划");
    return false;
  }
  LogInfo(">>> 开始检查\"" + plan->UserName + "\"的备份计划");
  // Must be taken before CheckLocalRepo: its git init may put a repository into the folder, which
  // would then no longer count as empty.
  const bool empty = !FolderExists(plan->BkupPath) || IsFolderEmpty(plan->BkupPath);
  CheckServerRepo(*plan);
  CheckLocalRepo(*plan);
  // Files without any local history can neither be overwritten by a pull nor committed as a
  // continuation of the server's backups, so the plan is refused before InitialBackup touches
  // them.
  if (!plan->ServerCommitId.empty() && plan->LocalCommitId.empty() && !empty) {
    LogError(L1("由于指定的目录非空，但是没有本地备份记录，而服务器上有该用户的备份记录，这是不允许的。请重新指定目录"));
    return false;
  }
  InitialBackup(*plan, empty);
  // The ids still differ here when the histories were different from the start or when a push or
  // pull failed.
  if (plan->LocalCommitId != plan->ServerCommitId) OfferForcedPush(*plan);
  if (plan->LocalCommitId == plan->ServerCommitId)
    LogSucc("本地仓库与服务器一致，\"" + plan->UserName + "\"的备份计划没有问题");
  else
    LogWarn("本地仓库与服务器不一致，\"" + plan->UserName + "\"的备份需要人工调整");
  return true;
}

void TBkupRepoCheck::OfferForcedPush(TBkupPlan& plan) {
  const TMsgResult answer = FPort.MessageBox(
      {TMsgKind::Warning, "提示",
       "本地仓库与服务器不一致。\r\n\r\n需要强制推送备份库到服务器才能让自动备份正常运行。但是这样做可能会造成备份库中某些文件丢失，"
       "只有在确定当前备份目录下的文件没有问题时操作才是安全的。\r\n\r\n现在要强制推送吗？",
       TMsgButtons::OKCancel, TMsgResult::Cancel});
  if (answer != TMsgResult::OK) return;
  std::string confirmation;
  // Cancelling the input or typing anything but the exact phrase leaves both repositories
  // unchanged.
  if (!FPort.InputQuery("危险操作，再次确认", "请输入\"我明白\"以开始强制推送", confirmation) || confirmation != "我明白")
    return;
  LogWarn(L1("由于服务器和本地备份库不一致，强制推送本地备份库到服务器"));
  const std::string tag = ForcePushTag();
  std::string output;
  // The tag comes before the push, and without it nothing is pushed, so a forced push made here
  // has its local commit marked.
  if (!RunInGitBash(plan.BkupPath, "git tag " + ShellQuote(tag), output)) {
    LogError(L1("为强制推送打标签失败：" + output));
    return;
  }
  LogSucc(L1("为强制推送打标签以便将来查询：<" + tag + ">"));
  PushToServer(plan, ForcePushOptions);
}

// 5 March 2024, 09:07 gives a tag starting "20240305_0907". The stamp ends at the minute, and git
// refuses a tag name that already exists.
std::string TBkupRepoCheck::ForcePushTag() const {
  const auto p = DecodeDateTime(Now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return std::string(stamp) + "_自动备份维护_强制推送";
}

void TBkupRepoCheck::CheckServerRepo(TBkupPlan& plan) {
  std::string output;
  // The echo turns the exit code into the output: "0" for an existing folder, "1" for a missing
  // one. ssh reports its own failures as 255, which must not be taken for a missing repository and
  // so aborts.
  const bool ran =
      RunInGitBash("", SshCommand(FBkupServer, "test -d " + ShellQuote(Repo(plan))) + "; echo -n $?", output);
  if (!ran || (output != "0" && output != "1")) AbortWith(L1("检查服务器上的备份库失败：" + output));
  if (output == "0") {
    LogInfo(L1("服务器上的备份库已经存在，检查服务器上的备份库"));
    const bool ran = ShowServerCommit(plan, output);
    if (ran && output.find(NoCommitsYet) != std::string::npos) {
      LogSucc(L2("服务器上的备份库最后的提交标识码是：<没有备份记录>"));
      plan.ServerCommitId.clear();
    } else if (ran && IsCommitId(output)) {
      LogSucc(L2("服务器上的备份库最后的提交标识码是：" + output));
      // The id is stored with its line end. ShowLocalCommit yields the same form, so the two ids
      // can be compared as they are.
      plan.ServerCommitId = output;
    } else {
      plan.ServerCommitId.clear();
      AbortWith(L2("检查服务器上的备份库失败：" + output));
    }
    return;
  }
  LogInfo(L1("服务器上的备份库不存在，现在创建"));
  if (!RunInGitBash("", SshCommand(FixedServerAlias, "git init --bare " + ShellQuote(Repo(plan))), output))
    AbortWith(L2("初始化服务器上的备份库失败：" + output));
  LogSucc(L2("初始化服务器上的备份库完成"));
  plan.ServerCommitId.clear();
}

void TBkupRepoCheck::CheckLocalRepo(TBkupPlan& plan) {
  if (!FolderExists(plan.GitDir())) {
    LogInfo(L1("本地备份库不存在，现在创建"));
    InitLocalRepo(plan);
    return;
  }
  LogInfo(L1("本地备份库已经存在，检查本地备份库"));
  std::string output;
  const bool ran = ShowLocalCommit(plan, output);
  if (output.find(NoCommitsYet) != std::string::npos) {
    LogSucc(L2("本地备份库最后的提交标识码是：<没有备份记录>"));
    plan.LocalCommitId.clear();
  } else if (ran && IsCommitId(output)) {
    LogSucc(L2("本地备份库最后的提交标识码是：" + output));
    plan.LocalCommitId = output;
  } else {
    plan.LocalCommitId.clear();
    AbortWith(L2("检查本地备份库失败：" + output));
  }
}

void TBkupRepoCheck::InitLocalRepo(TBkupPlan& plan) {
  std::string output;
  // Runs without a working folder because the plan's folder may not exist yet; the next command
  // already runs inside it. The name origin given there is the one the push and pull options use.
  if (!RunInGitBash("", "git init " + ShellQuote(plan.GitPath()), output))
    AbortWith(L2("初始化本地备份库失败：" + output));
  if (!RunInGitBash(plan.BkupPath, "git remote add origin " + ShellQuote(RemoteUrl(plan)), output))
    AbortWith(L2("为本地本地备份库设置服务器地址：" + output));
  LogSucc(L2("初始化本地备份库完成"));
  plan.LocalCommitId.clear();
}

// Comes before CommitLocal so that .gitignore is in place when "git add ." runs. A file that
// cannot be written aborts the check, while a failed shortcut is only logged, as the backup does
// not depend on it.
void TBkupRepoCheck::CreateFolderFiles(TBkupPlan& plan) {
  LogInfo(L1("在文件夹中创建备份所需的文件"));
  try {
    CreateFileFromResource(plan, "FOLDER_GITIGNORE", ".gitignore", true);
    CreateFileFromResource(plan, "FOLDER_ICO", "git_folder.ico", true);
    CreateFileFromResource(plan, "FOLDER_DESKTOP_INI", "desktop.ini", true);
    CreateFileFromResource(plan, "FOLDER_BKUP_BAT", "!执行备份.bat", true);
  } catch (const std::exception& e) {
    AbortWith(L2(std::string("创建文件失败：") + e.what()));
  }
  LogSucc(L2("创建文件完成"));
  try {
    CreateDesktopShortcut(plan.BkupPath + PathDelim, LastPart(plan.BkupPath), "设定了自动备份的文件夹");
    LogSucc(L2("在桌面上创建文件夹的快捷方式"));
  } catch (const std::exception& e) {
    LogError(L2(std::string("在桌面上创建文件夹的快捷方式失败：") + e.what()));
  }
}

void TBkupRepoCheck::CreateFileFromResource(TBkupPlan& plan, const std::string& resourceName,
                                            const std::string& fileName, bool readOnly) {
  const std::string path = plan.BkupPath + PathDelim + fileName;
  std::error_code ec;
  // An existing file is kept whatever its content, including one just pulled from the server.
  if (std::filesystem::exists(PathFromUtf8(path), ec)) {
    LogSucc(L2("文件\"" + fileName + "\"已经存在，跳过创建"));
    return;
  }
  const std::string_view bytes = EmbeddedResource(resourceName);
  {
    std::ofstream file(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well as a failed write, since both leave the stream in a failed
    // state. The block closes the file before it is made read-only.
    if (!file.flush()) throw EAppError("无法写入文件“" + path + "”");
  }
  SetFileReadOnly(path, readOnly);
  LogSucc(L2("创建文件\"" + fileName + "\""));
}

void TBkupRepoCheck::CommitLocal(TBkupPlan& plan, const std::string& message) {
  std::string output;
  // The result is not tested: if status fails, the phrase is absent and the commit below is tried,
  // which reports its own failure.
  RunInGitBash(plan.BkupPath, "git status", output);
  if (output.find("nothing to commit, working tree clean") != std::string::npos) {
    LogInfo(L1("目前文件夹内容与本地备份库一致，无需备份"));
    return;
  }
  LogInfo(L1("文件夹备份到本地仓库"));
  if (!RunInGitBash(plan.BkupPath, "git add . && git commit -m " + ShellQuote(message), output)) {
    LogError(L2("备份到本地仓库失败：" + output));
    return;
  }
  // Only a successful commit gets here; after a failure LocalCommitId keeps its old value and
  // PushToServer compares with that.
  ShowLocalCommit(plan, output);
  plan.LocalCommitId = output;
  LogSucc(L2("备份到本地仓库完成，本次备份标识码：" + output));
}

void TBkupRepoCheck::PushToServer(TBkupPlan& plan, const std::string& options) {
  // Also true when both ids are empty, as after a failed first commit, when there is nothing to
  // push.
  if (plan.LocalCommitId == plan.ServerCommitId) {
    LogInfo(L1("本地备份库和服务器一致，无需推送"));
    return;
  }
  LogWarn(L1("推送本地备份库到服务器"));
  std::string output;
  if (!RunInGitBash(plan.BkupPath, "git push " + options, output)) {
    LogError(L2("推送失败：" + output));
    return;
  }
  // The id is read back from the server rather than copied from LocalCommitId, so CheckPlan's
  // final comparison rests on what the server reports.
  ShowServerCommit(plan, output);
  LogSucc(L2("推送完成，服务器上的备份库当前的备份标识码是：" + output));
  plan.ServerCommitId = output;
}

void TBkupRepoCheck::PullFromServer(TBkupPlan& plan, const std::string& options) {
  LogWarn(L1("从服务器获取备份库"));
  std::string output;
  if (!RunInGitBash(plan.BkupPath, "git pull " + options, output)) {
    LogError(L2("获取失败：" + output));
    return;
  }
  ShowLocalCommit(plan, output);
  LogSucc(L2("获取服务器上的备份，本地备份库当前的备份标识码是：" + output));
  plan.LocalCommitId = output;
}

void TBkupRepoCheck::InitialBackup(TBkupPlan& plan, bool folderEmpty) {
  // The server has no commits, so the forced push replaces no backup there.
  if (plan.ServerCommitId.empty()) {
    CreateFolderFiles(plan);
    CommitLocal(plan, plan.LocalCommitId.empty() ? "初始化备份" : "<自动备份维护工具>启动的备份");
    PushToServer(plan, ForcePushOptions);
    return;
  }
  if (folderEmpty) {
    LogInfo(L1("指定的文件夹是空的，可以安全地从服务器下载备份库"));
    PullFromServer(plan, "--force --rebase=true --set-upstream origin master");
  }
  // Follows the pull, because untracked files of the same names could make git refuse to check out
  // the server's versions.
  CreateFolderFiles(plan);
  // Tested before CommitLocal changes the local id. With both at "a1b2c3d", a new commit "e4f5a6b"
  // makes them differ and is pushed; a clean folder leaves them equal and nothing is sent. Ids
  // that differ already are left for CheckPlan to put before the user.
  if (plan.LocalCommitId == plan.ServerCommitId) {
    CommitLocal(plan, "<自动备份维护工具>启动的备份");
    PushToServer(plan, ForcePushOptions);
  }
}

}  // namespace lanqi
