/*
 * Brings both repositories of one plan into step in a single pass through CheckPlan. The last
 * commit ids of the two sides are kept in the plan, and each later step is chosen by comparing
 * them: equal, one empty, one an ancestor of the other, or apart. After a push, a pull, a commit
 * or a rewrite the id is read again from the repository concerned, so the comparison rests on what
 * git answers. Failures of the set-up steps log and abort, while failed commits, pushes and pulls
 * return false. CommitLocal leaves in FFolderReadWhole whether files were left out, and
 * InitialBackup turns that into FBackedUpTheFolder.
 */
#include "backup/run/repo_check.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/app_errors.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "backup/store/date_time.h"
#include "resources/embedded_resources.h"
#include "backup/git/follow_rewrite.h"
#include "backup/git/os_utils.h"
#include "backup/plans/plan_rules.h"
#include "backup/server/plan_key.h"
#include "backup/server/server_repo.h"
#include "backup/protocol/repo_names.h"
#include "backup/protocol/shell_quote.h"
#include "backup/git/stage_folder.h"
#include "backup/git/content_report.h"
#include "backup/run/local_repair.h"

namespace lanqi {

namespace {

// Four spaces a level: a step of the check is logged with L1 at 4 spaces and its results with L2
// at 8.
std::string LogIndent(int level) { return std::string(static_cast<std::size_t>(4 * level), ' '); }
std::string L1(const std::string& text) { return LogIndent(1) + text; }
std::string L2(const std::string& text) { return LogIndent(2) + text; }

// Overwrites only the server history that was read (and kept under a tag): a push from another
// computer in between makes this push fail instead of vanishing. An empty id means the server
// branch must not exist yet.
std::string ForcePushOptions(const std::string& serverId) {
  // With the expected id spelled out, git compares the server branch with that id and not with the
  // local remote-tracking branch, which any fetch could have moved.
  return std::string("--force-with-lease=") + BackupBranch + ":" + serverId + " --set-upstream origin " + BackupBranch;
}
// Used by InitialBackup after the folder was found empty, before the tool writes its own files
// there.
const std::string PullOptions = std::string("--force --rebase=true --set-upstream origin ") + BackupBranch;

// The batch file that starts a backup by hand, in every folder the check sets up.
constexpr const char* BackupBatchName = "!执行备份.bat";

// An empty id stands for a branch without commits, so the log says so in words instead of ending
// in a blank.
std::string ShownId(const std::string& id) { return id.empty() ? "<没有备份记录>" : ShortCommitId(id); }

// The last part of a folder path: the shortcut's name.
std::string LastPart(const std::string& folder) {
  // With a backslash as delimiter, "D:\Work\Letters" gives "Letters"; a text without a delimiter
  // comes back whole.
  const auto delimiter = folder.find_last_of(PathDelim);
  return delimiter == std::string::npos ? folder : folder.substr(delimiter + 1);
}

}  // namespace

TBkupRepoCheck::TBkupRepoCheck(TAppConfig& config, TUserPort& port)
    : TBkupRepoCheck(TBkupServer::FromConfig(config), port) {}

// The server settings are copied into the object, but the port is kept as a reference and must
// outlive it.
TBkupRepoCheck::TBkupRepoCheck(const TBkupServer& server, TUserPort& port)
    : Now(LocalNowDateTime), FPort(port), FServer(server) {}

// Logs first, because the abort itself tells the user nothing.
void TBkupRepoCheck::AbortWith(const std::string& text) {
  LogError(text);
  Abort();
}

// The caller indents successText, while failureText is indented here. The id is overwritten before
// the read is judged, so the plan does not keep its earlier id after a failed read.
bool TBkupRepoCheck::TakeHead(const TBranchHead& head, std::string& id, const std::string& failureText,
                              const std::string& successText) {
  id = head.Id;
  if (!head.Read) {
    LogError(L2(failureText + head.Output));
    return false;
  }
  LogSucc(successText + ShownId(head.Id));
  return true;
}

bool TBkupRepoCheck::TakeServerHead(TBkupPlan& plan, const std::string& successText) {
  return TakeHead(TServerRepo(FServer, plan.UserName).ReadHead(), plan.ServerCommitId, "检查服务器上的备份库失败：",
                  successText);
}

bool TBkupRepoCheck::TakeLocalHead(TBkupPlan& plan, const std::string& successText) {
  return TakeHead(TWorkRepo(plan.BkupPath).ReadHead(), plan.LocalCommitId, "检查本地备份库失败：", successText);
}

bool TBkupRepoCheck::CheckPlan(TBkupPlan* plan) {
  // Reset before the early returns, so that a refused check does not report the success of an
  // earlier one.
  FBackedUpTheFolder = false;
  if (!plan) return false;
  if (!IsGitInstalled()) {
    LogWarn("这台电脑尚未安装Git软件，无法检查备份计划");
    return false;
  }
  LogInfo(">>> 开始检查\"" + plan->UserName + "\"的备份计划");
  if (const std::string error = PlanValuesError(*plan); !error.empty()) {
    LogError(L1(error));
    return false;
  }
  // Taken before the repositories are touched: git init and the tool's own files would make an
  // empty folder look used, and InitialBackup would then skip the download.
  const bool empty = !TWorkRepo(plan->BkupPath).FolderExists() || IsFolderEmpty(plan->BkupPath);
  // The server comes first because CheckLocalRepo decides by ServerCommitId whether it may create
  // a repository in a folder that holds files.
  CheckServerRepo(*plan);
  CheckLocalRepo(*plan, empty);
  // Also reached by a folder whose repository exists but has no commit yet. Thanks to the short
  // circuit, a rebuild is tried only when the server has backups, the local side has none and the
  // folder holds files. On success it has filled LocalCommitId, and the check goes on.
  if (!plan->ServerCommitId.empty() && plan->LocalCommitId.empty() && !empty && !RebuildLocalRepo(*plan)) {
    LogError(L1("由于指定的目录非空，但是没有本地备份记录，而服务器上有该用户的备份记录，这是不允许的。请重新指定目录"));
    return false;
  }
  // Needs the local repository, whose configuration it writes, and must come before InitialBackup,
  // which holds the first pull or push.
  UseSshSettings(*plan);
  if (!InitialBackup(*plan, empty)) return false;
  // From here the remedies go from mild to harsh, and each acts only while the ids still differ:
  // follow a rewritten server, push what is merely waiting, and only then ask about force.
  FollowRewrittenBackups(*plan);
  if (!PushWaitingBackups(*plan)) return false;
  // A declined push does not end the check: it goes on to the report and closes with the warning
  // that the sides differ. Only a failed push returns false.
  if (plan->LocalCommitId != plan->ServerCommitId && OfferForcedPush(*plan) == TForcedPush::Failed) return false;
  // The verdict stays the last line, after what the folder holds that the backups do not.
  LogContentReport(*plan);
  // Compared afresh, since the steps above may have changed either id.
  const bool inStep = plan->LocalCommitId == plan->ServerCommitId;
  FBackedUpTheFolder = FBackedUpTheFolder && inStep;
  if (inStep)
    LogSucc("本地仓库与服务器一致，\"" + plan->UserName + "\"的备份计划没有问题");
  else
    LogWarn("本地仓库与服务器不一致，\"" + plan->UserName + "\"的备份需要人工调整");
  return true;
}

void TBkupRepoCheck::LogContentReport(const TBkupPlan& plan) {
  LogInfo("备份内容报告：");
  for (const auto& [warning, text] : ReportLines(ReportContent(TWorkRepo(plan.BkupPath))))
    warning ? LogWarn(L1(text)) : LogSucc(L1(text));
}

// Git is asked only when both ids exist and differ. A server commit that is an ancestor of the
// local one means that the local side has simply moved ahead, which PushWaitingBackups handles.
void TBkupRepoCheck::FollowRewrittenBackups(TBkupPlan& plan) {
  const TWorkRepo repo(plan.BkupPath);
  if (plan.ServerCommitId.empty() || plan.LocalCommitId.empty() || plan.LocalCommitId == plan.ServerCommitId ||
      repo.IsAncestor(plan.ServerCommitId, plan.LocalCommitId) || !FollowRewrittenServer(repo))
    return;
  LogInfo(L1("备份服务器按管理员设定的保留规则删除了一些旧备份，本地备份库已跟上服务器"));
  // The local branch has moved, so the id read earlier no longer names its last commit.
  plan.LocalCommitId = repo.ReadHead().Id;
}

// True also means that there was nothing to push. Example: with the server at B and local commits
// A, B, C, B is an ancestor of C and a plain push adds C. No force is given, so git itself refuses
// if the server has moved on meanwhile.
bool TBkupRepoCheck::PushWaitingBackups(TBkupPlan& plan) {
  if (plan.ServerCommitId.empty() || plan.LocalCommitId == plan.ServerCommitId ||
      !TWorkRepo(plan.BkupPath).IsAncestor(plan.ServerCommitId, plan.LocalCommitId))
    return true;
  LogInfo(L1("本地备份库中有尚未推送到服务器的备份，服务器上的备份都在其中，直接推送"));
  return PushToServer(plan, std::string("--set-upstream origin ") + BackupBranch);
}

TBkupRepoCheck::TForcedPush TBkupRepoCheck::OfferForcedPush(TBkupPlan& plan) {
  const TMsgResult answer = FPort.MessageBox(
      {TMsgKind::Warning, "提示",
       "本地仓库与服务器不一致。\r\n\r\n需要强制推送备份库到服务器才能让自动备份正常运行。但是这样做可能会造成备份库中某些文件丢失，"
       "只有在确定当前备份目录下的文件没有问题时操作才是安全的。\r\n\r\n现在要强制推送吗？",
       TMsgButtons::OKCancel, TMsgResult::Cancel});
  if (answer != TMsgResult::OK) return TForcedPush::Declined;
  std::string confirmation;
  // The typed text must match exactly. A cancelled query or any other text counts as declined, and
  // up to here nothing on the server has changed.
  if (!FPort.InputQuery("危险操作，再次确认", "请输入\"我明白\"以开始强制推送", confirmation) || confirmation != "我明白")
    return TForcedPush::Declined;
  LogWarn(L1("由于服务器和本地备份库不一致，强制推送本地备份库到服务器"));
  if (!plan.ServerCommitId.empty()) {
    // The history about to be overwritten stays reachable on the server under the tag.
    std::string output;
    const std::string tag = TServerRepo(FServer, plan.UserName).TagCommit(ForcePushTag(), plan.ServerCommitId, output);
    // Without the tag there is no push, so the old history is not overwritten before something
    // keeps it reachable.
    if (tag.empty()) {
      LogError(L1("为强制推送打标签失败：" + output));
      return TForcedPush::Failed;
    }
    LogSucc(L1("为强制推送打标签以便将来查询：<" + tag + ">"));
  }
  // The lease carries the same id that was tagged: if the server branch is elsewhere by now, the
  // push fails instead of dropping commits the tag does not cover.
  return PushToServer(plan, ForcePushOptions(plan.ServerCommitId)) ? TForcedPush::Pushed : TForcedPush::Failed;
}

// Precise to the minute and padded with zeros, so that stamps sort by time: five past nine in the
// morning ends in "_0905".
std::string TBkupRepoCheck::ForcePushTag() const {
  const auto p = DecodeDateTime(Now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return ForcePushTagName(stamp);
}

void TBkupRepoCheck::CheckServerRepo(TBkupPlan& plan) {
  const TServerRepo server(FServer, plan.UserName);
  std::string output;
  const bool ran = server.TestExists(output);
  // The answer is in the printed text: "0" for an existing repository, "1" for a missing one. A
  // command that ran but printed anything else counts as failed, so that an unclear answer does
  // not lead to creating a repository.
  if (!ran || (output != "0" && output != "1")) AbortWith(L1("检查服务器上的备份库失败：" + output));
  // Comes before the repository is read or created; a refused key ends the check here.
  if (std::string refusal; !server.RegisterPlanKey(refusal))
    AbortWith(L1("备份服务器没有接受这台电脑上备份计划的密钥：" + LastLine(refusal)));
  if (output == "0") {
    LogInfo(L1("服务器上的备份库已经存在，检查服务器上的备份库"));
    // TakeServerHead has already logged the reason, so a plain Abort avoids a second error line.
    // An existing repository without commits passes with an empty id and is later treated like a
    // new one.
    if (!TakeServerHead(plan, L2("服务器上的备份库最后的提交标识码是："))) Abort();
    return;
  }
  LogInfo(L1("服务器上的备份库不存在，现在创建"));
  if (!server.Init(output)) AbortWith(L2("初始化服务器上的备份库失败：" + output));
  LogSucc(L2("初始化服务器上的备份库完成"));
  // A new repository has no commits. The empty id sends InitialBackup down its first-backup path
  // and makes the lease demand that the branch does not exist.
  plan.ServerCommitId.clear();
}

void TBkupRepoCheck::UseSshSettings(const TBkupPlan& plan) {
  if (std::string output; !UseSshSettingsIn(TWorkRepo(plan.BkupPath), plan.UserName, output))
    AbortWith(L2("为本地备份库设置SSH连接失败：" + output));
}

bool TBkupRepoCheck::RebuildLocalRepo(TBkupPlan& plan) {
  // The batch file the check puts into every backup folder marks one.
  std::error_code ec;
  const std::string batch = plan.BkupPath + PathDelim + BackupBatchName;
  // An error while looking counts as not found, which leads CheckPlan to refuse the folder.
  if (!std::filesystem::is_regular_file(PathFromUtf8(batch), ec)) return false;
  LogWarn(L1("文件夹是自动备份的文件夹，但它的本地备份库不见了，现在从服务器上的备份重建本地备份库"));
  const TRepairOutcome repair = RebuildFromServer(plan, FServer);
  // Logged before the outcome is judged, so the user learns where the old repository went even
  // when the rebuild failed.
  if (!repair.Aside.empty()) LogInfo(L2("原来的本地备份库已移到\"" + repair.Aside + "\"保留"));
  if (!repair.Repaired) AbortWith(L2(repair.Problem));
  return TakeLocalHead(plan, L2("重建本地备份库完成，最后的提交标识码是："));
}

void TBkupRepoCheck::CheckLocalRepo(TBkupPlan& plan, bool folderEmpty) {
  const TWorkRepo repo(plan.BkupPath);
  // Files here and backups there: creating an empty repository would set up two unrelated
  // histories. The empty local id hands the decision back to CheckPlan.
  if (!repo.HasOwnRepository() && !plan.ServerCommitId.empty() && !folderEmpty) {
    plan.LocalCommitId.clear();
    return;
  }
  if (!repo.HasOwnRepository()) {
    LogInfo(L1("本地备份库不存在，现在创建"));
    InitLocalRepo(plan);
    return;
  }
  LogInfo(L1("本地备份库已经存在，检查本地备份库"));
  plan.LocalCommitId.clear();
  TRepoState state = repo.ReadState();
  // Renames only a branch without commits. One that already has commits under another name is left
  // as it is and goes on to BackupBlocker.
  if (state.Read && !state.HeadRef.empty() && state.HeadRef != BackupBranchRef && state.Head.Id.empty()) {
    // Made by a git whose default branch has another name: the branch becomes the backup branch.
    if (const TGitResult renamed = repo.RenameBranchToBackupBranch(); !renamed)
      AbortWith(L2("检查本地备份库失败：" + renamed.Output));
    // Shows the part after the last slash: "refs/heads/trunk" is logged as "trunk".
    LogInfo(L2("本地备份库的分支\"" + state.HeadRef.substr(state.HeadRef.rfind('/') + 1) + "\"改名为备份使用的" +
               BackupBranch + "分支"));
    // Read again so that BackupBlocker judges the state after the renaming.
    state = repo.ReadState();
  }
  if (const std::string blocker = BackupBlocker(state, RemoteUrl(plan)); !blocker.empty())
    AbortWith(L2("检查本地备份库失败：" + blocker));
  plan.LocalCommitId = state.Head.Id;
  LogSucc(L2("本地备份库最后的提交标识码是：") + ShownId(state.Head.Id));
}

// git init also makes a missing folder, so the plan may name one that does not exist yet. The
// symbolic-ref works before the first commit, as it only says which branch that commit will start.
void TBkupRepoCheck::InitLocalRepo(TBkupPlan& plan) {
  const std::string folder = ShellQuote(plan.GitPath());
  // The local git's default branch name must not decide where the backups land either.
  if (const TGitResult made =
          RunInGitBash("", "git init " + folder + " && git -C " + folder + " symbolic-ref HEAD " + BackupBranchRef);
      !made)
    AbortWith(L2("初始化本地备份库失败：" + made.Output));
  // Pushes and pulls name "origin", so it has to exist before InitialBackup runs.
  if (const TGitResult added = TWorkRepo(plan.BkupPath).Run("git remote add origin " + ShellQuote(RemoteUrl(plan))); !added)
    AbortWith(L2("为本地本地备份库设置服务器地址：" + added.Output));
  LogSucc(L2("初始化本地备份库完成"));
  plan.LocalCommitId.clear();
}

// Must run before CommitLocal, so that .gitignore already applies when the folder is staged. A
// file that cannot be written aborts the check, whereas a missing desktop shortcut is only logged,
// as backups work without it.
void TBkupRepoCheck::CreateFolderFiles(TBkupPlan& plan) {
  LogInfo(L1("在文件夹中创建备份所需的文件"));
  try {
    CreateFileFromResource(plan, "FOLDER_GITIGNORE", ".gitignore", {.ReadOnly = true, .Hidden = true});
    CreateFileFromResource(plan, "FOLDER_ICO", "git_folder.ico", {.ReadOnly = true, .Hidden = true});
    CreateFileFromResource(plan, "FOLDER_DESKTOP_INI", "desktop.ini", {.ReadOnly = true, .Hidden = true, .System = true});
    CreateFileFromResource(plan, "FOLDER_BKUP_BAT", BackupBatchName, {.ReadOnly = true});
    // Windows heeds a desktop.ini only in a folder marked as system or read-only.
    SetFolderSystem(plan.BkupPath);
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
                                            const std::string& fileName, const TFileAttributes& attributes) {
  const std::string path = plan.BkupPath + PathDelim + fileName;
  std::error_code ec;
  // An existing file keeps its content and attributes, so repeating the check does not undo
  // changes made to it.
  if (std::filesystem::exists(PathFromUtf8(path), ec)) {
    LogSucc(L2("文件\"" + fileName + "\"已经存在，跳过创建"));
    return;
  }
  const std::string_view bytes = EmbeddedResource(resourceName);
  {
    // Binary mode writes the resource byte for byte, without translating line ends. The block
    // closes the file before its attributes are set.
    std::ofstream file(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings a full disk to light here rather than in the destructor, which would hide
    // it. CreateFolderFiles catches the exception and aborts.
    if (!file.flush()) throw EAppError("无法写入文件“" + path + "”");
  }
  SetFileAttributesTo(path, attributes);
  LogSucc(L2("创建文件\"" + fileName + "\""));
}

bool TBkupRepoCheck::CommitLocal(TBkupPlan& plan, const std::string& message) {
  const TWorkRepo repo(plan.BkupPath);
  // Assumed true until a warning arrives: the handler below clears it, whether staging, the
  // left-out list or the commit raises the warning.
  FFolderReadWhole = true;
  const TWarnEvent warn = [this](const std::string& warning) {
    FFolderReadWhole = false;
    LogWarn(L2(warning));
  };
  // Staged first: a changed big file shows only there, never in git's status.
  const TStagedFolder staged = StageFolder(repo, {warn, [this](const std::string& note) { LogInfo(L2(note)); }, {}});
  // When staging failed, its result takes the place of the status, so one failure branch below
  // covers both steps.
  const TGitResult status = staged.Step ? repo.Run(PorcelainStatusCommand) : staged.Step;
  const std::string& output = status.Output;
  // An empty status alone is not enough: files that were left out must still be reported, so that
  // case goes on.
  if (status && output.empty() && LeftOutWarnings(staged).empty()) {
    LogInfo(L1("目前文件夹内容与本地备份库一致，无需备份"));
    return true;
  }
  LogInfo(L1("文件夹备份到本地仓库"));
  for (const std::string& line : LeftOutWarnings(staged)) warn(line);
  if (!status) {
    LogError(L2("备份到本地仓库失败：" + output));
    return false;
  }
  // Only what could not be read may have changed.
  if (!HasStagedChanges(output)) return TakeLocalHead(plan, L2("没有可以备份的变动，本地备份库的备份标识码仍是："));
  // The same handler is passed along, so a warning during the commit also marks the folder as not
  // wholly read.
  if (const TGitResult committed = repo.RunWriteStep(CommitCommand(message), warn); !committed) {
    LogError(L2("备份到本地仓库失败：" + committed.Output));
    return false;
  }
  return TakeLocalHead(plan, L2("备份到本地仓库完成，本次备份标识码："));
}

bool TBkupRepoCheck::PushToServer(TBkupPlan& plan, const std::string& options) {
  // Two empty ids count as equal too, so nothing is pushed when there is no commit at all.
  if (plan.LocalCommitId == plan.ServerCommitId) {
    LogInfo(L1("本地备份库和服务器一致，无需推送"));
    return true;
  }
  LogWarn(L1("推送本地备份库到服务器"));
  if (const TGitResult pushed = TWorkRepo(plan.BkupPath).Run("git push " + options); !pushed) {
    LogError(L2("推送失败：" + pushed.Output));
    return false;
  }
  // Reads the id back from the server instead of assuming the local one, so CheckPlan's final
  // comparison is a real check of the push.
  return TakeServerHead(plan, L2("推送完成，服务器上的备份库当前的备份标识码是："));
}

bool TBkupRepoCheck::PullFromServer(TBkupPlan& plan, const std::string& options) {
  LogWarn(L1("从服务器获取备份库"));
  if (const TGitResult pulled = TWorkRepo(plan.BkupPath).RunWriteStep(
          "git pull " + options, [this](const std::string& warning) { LogWarn(L2(warning)); });
      !pulled) {
    LogError(L2("获取失败：" + pulled.Output));
    return false;
  }
  return TakeLocalHead(plan, L2("获取服务器上的备份，本地备份库当前的备份标识码是："));
}

bool TBkupRepoCheck::InitialBackup(TBkupPlan& plan, bool folderEmpty) {
  // Covers a new server repository and one without commits. Local commits may exist already; then
  // only the commit message differs.
  if (plan.ServerCommitId.empty()) {
    CreateFolderFiles(plan);
    const bool done = CommitLocal(plan, plan.LocalCommitId.empty() ? "初始化备份" : "<自动备份维护工具>启动的备份") &&
                      PushToServer(plan, ForcePushOptions(plan.ServerCommitId));
    FBackedUpTheFolder = done && FFolderReadWhole;
    return done;
  }
  if (folderEmpty) {
    LogInfo(L1("指定的文件夹是空的，可以安全地从服务器下载备份库"));
    // Pulled before CreateFolderFiles, because untracked files of the same names would make git
    // refuse the checkout.
    if (!PullFromServer(plan, PullOptions)) return false;
  }
  CreateFolderFiles(plan);
  // With the histories apart, no commit is added on top; true lets CheckPlan go on to its
  // remedies.
  if (plan.LocalCommitId != plan.ServerCommitId) return true;
  // Example: both sides are at A and the commit makes B, so the push's lease still expects A on
  // the server. If nothing changed, the ids stay equal and the push ends at once with success,
  // which also counts as backed up.
  const bool done =
      CommitLocal(plan, "<自动备份维护工具>启动的备份") && PushToServer(plan, ForcePushOptions(plan.ServerCommitId));
  FBackedUpTheFolder = done && FFolderReadWhole;
  return done;
}

}  // namespace lanqi
