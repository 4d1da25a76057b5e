#include "backup/git/work_repo.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/machine.h"
#include "backup/git/os_utils.h"
#include "backup/protocol/shell_quote.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// The error code overload does not throw on a file system error; a path that cannot be examined
// counts as missing.
bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(PathFromUtf8(path), ec);
}

// With "/" as the delimiter, "/home/a/" gives "/home", "/home" gives "/" and "D:/work" gives
// "D:/". Trailing delimiters go first, or the folder itself would come out as its own parent.
std::string ParentFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == PathDelim) folder.pop_back();
  const auto delimiter = folder.find_last_of(PathDelim);
  std::string parent = delimiter == std::string::npos || delimiter == 0 ? folder.substr(0, 1) : folder.substr(0, delimiter);
  // A drive's root keeps its delimiter: "D:" alone names the drive's current folder, not its root.
  if (parent.size() == 2 && parent[1] == ':') parent += PathDelim;
  return parent;
}

std::string OrNone(const std::string& url) { return url.empty() ? "<没有设置>" : url; }

}  // namespace

// The order of the checks matters. The other fields mean nothing until Read is true, and a rebase
// detaches HEAD, so the unfinished operation is tested first to name the real cause. An empty
// HeadRef is ruled out before its branch name is taken apart.
std::string BackupBlocker(const TRepoState& state, const std::string& expectedUrl) {
  if (!state.Read) return state.Output;
  if (state.OperationUnfinished) return "本地备份库中有尚未完成的合并或变基，需要人工调整";
  if (state.HeadRef.empty()) return "本地备份库的HEAD没有指向任何分支（分离的HEAD），需要人工调整";
  if (state.HeadRef != BackupBranchRef)
    return "本地备份库当前在分支\"" + state.HeadRef.substr(state.HeadRef.rfind('/') + 1) + "\"上，而备份使用" +
           BackupBranch + "分支，需要人工调整";
  // A copied folder, or changed settings: pushing would overwrite another user's backups.
  if (state.FetchUrl != expectedUrl || state.PushUrl != expectedUrl)
    return "本地备份库的服务器地址是\"" + OrNone(state.PushUrl == expectedUrl ? state.FetchUrl : state.PushUrl) +
           "\"，而这个备份计划的服务器地址是\"" + expectedUrl + "\"，为免影响别人的备份，不能推送";
  return "";
}

std::string CommitCommand(const std::string& message) { return "git commit -q -m " + ShellQuote(message); }

bool IsUnreachableRemote(const std::string& gitOutput) {
  return gitOutput.find("Could not read from remote repository") != std::string::npos;
}

bool HasStagedChanges(const std::string& porcelainStatus) {
  // Status lines are "XY path"; git's warnings (a folder it could not open) come in between.
  static const std::string stagedCodes = "MTADRCU";
  std::istringstream lines(porcelainStatus);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 3 && line[2] == ' ' && stagedCodes.find(line[0]) != std::string::npos) return true;
  return false;
}

TWorkRepo::TWorkRepo(std::string folder) : FFolder(std::move(folder)) {}

bool TWorkRepo::FolderExists() const {
  std::error_code ec;
  return fs::is_directory(PathFromUtf8(FFolder), ec);
}

bool TWorkRepo::HasOwnRepository() const { return PathExists(FFolder + PathDelim + ".git"); }

TGitResult TWorkRepo::Run(const std::string& command, const TOutputEvent& onOutput) const {
  // Set after the login profile has run, so that no profile undoes them. The repository's own
  // ssh command has the link options; one from the environment gets them too. Ignore
  // and attribute files and line-end conversion set up for the user's other work must not leave
  // out or change what the backups store: the folder's own .gitignore and .gitattributes files
  // still apply.
  // git's own housekeeping never starts in the middle of a backup: the tool does its own after
  // a run, at its own cost.
  std::string settings = "core.excludesFile= core.attributesFile= core.autocrlf=false gc.auto=0";
  for (const char* setting : BoundedMemorySettings) settings += std::string(" ") + setting;
  std::string variables;
  int count = 0;
  for (const std::string& setting : SplitNonEmpty(settings, ' ')) {
    const auto equals = setting.find('=');
    variables += " GIT_CONFIG_KEY_" + std::to_string(count) + "=" + setting.substr(0, equals) + " GIT_CONFIG_VALUE_" +
                 std::to_string(count) + "=" + setting.substr(equals + 1);
    ++count;
  }
  const std::string prologue =
      "export GIT_CEILING_DIRECTORIES=" + ShellQuote(ParentFolder(FFolder)) +
      "; [ -z \"${GIT_SSH_COMMAND:-}\" ] || export GIT_SSH_COMMAND=\"$GIT_SSH_COMMAND " + SshLinkOptions +
      "\"; export GIT_CONFIG_COUNT=" + std::to_string(count) + variables + "; ";
  TGitResult result = RunInGitBash(FFolder, prologue + command, onOutput);
  result.Command = command;
  return result;
}

TGitResult TWorkRepo::RunWithInput(const std::string& command, const std::string& input) const {
  const std::string gitDir = GitDirPath();
  if (gitDir.empty()) return TGitResult::Failure("找不到本地备份库的文件夹\"" + FFolder + "\"");
  // One name a process and call: two readers of one repository never share a file.
  static std::atomic<unsigned> calls{0};
  const std::string name = "lanqi-input-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++calls);
  const fs::path file = PathFromUtf8(gitDir) / name;
  {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << input;
    if (!stream.flush()) return TGitResult::Failure("无法写入文件\"" + PathToUtf8(file) + "\"");
  }
  // The file is named as git tells bash where its folder is.
  TGitResult result = Run("{ " + command + "; } < \"$(git rev-parse --git-dir)/" + name + "\"");
  std::error_code ec;
  fs::remove(file, ec);
  result.Command = command;
  return result;
}

// Gives "-c", "core.packedGitWindowSize=32m", "-c", "core.packedGitLimit=128m", each a separate
// argument.
std::vector<std::string> BoundedMemoryOptions() {
  std::vector<std::string> options;
  for (const char* setting : BoundedMemorySettings) options.insert(options.end(), {"-c", setting});
  return options;
}

TGitResult TWorkRepo::RunWriteStep(const std::string& command, const TWarnEvent& warn, const TOutputEvent& onOutput) const {
  TGitResult result = Run(command, onOutput);
  if (result) return result;
  const std::string gitDir = GitDirPath();
  if (gitDir.empty()) return result;
  std::vector<std::string> locks;
  for (const std::string name : {"index", "HEAD", BackupBranchRef, BackupTrackingRef}) {
    // Named to the user as the system names files (git's own names use "/" everywhere).
    const std::string lock = PathToUtf8(PathFromUtf8(gitDir + "/" + name + ".lock").make_preferred());
    if (PathExists(lock)) locks.push_back(lock);
  }
  if (locks.empty()) return result;
  for (const std::string& lock : locks)
    if (IsLockFileInUse(lock, FFolder)) {
      result.Output = "另一个Git程序正在使用这个备份库，请等它结束后再试：" + result.Output;
      return result;
    }
  for (const std::string& lock : locks) {
    std::error_code ec;
    fs::remove(PathFromUtf8(lock), ec);
    warn("发现中断的Git程序留下的锁文件\"" + lock + "\"，现在没有Git程序在使用这个备份库，已删除它并重试");
  }
  result = Run(command, onOutput);
  result.Told = true;
  return result;
}

std::string TWorkRepo::GitDirPath() const {
  const TGitResult found = Run("git rev-parse --absolute-git-dir");
  if (!found || found.Output.size() < 2) return "";
  return found.Output.substr(0, found.Output.size() - 1);  // without the line end
}

TRepoState TWorkRepo::ReadState() const {
  // One run, one fact a line, each marked: git's warnings and errors on the same output (and a
  // login profile's greeting) are never taken for a fact. The push addresses come last because
  // there may be several.
  const TGitResult read = Run(std::string("d=$(git rev-parse --absolute-git-dir) && h=$(git symbolic-ref -q HEAD || true)") +
                           " && o=$(git remote get-url origin 2>/dev/null || true)" +
                           " && b=$(git rev-parse -q --verify '" + BackupBranchRef + "^{commit}' || true)" +
                           " && printf '\\001%s\\n' \"$d\" \"$h\" \"$o\" \"$b\"" +
                           " && { git remote get-url --push --all origin 2>/dev/null || true; } |" +
                           " while IFS= read -r u; do printf '\\001%s\\n' \"$u\"; done");
  TRepoState state;
  state.Output = read.Output;
  std::vector<std::string> lines;
  std::istringstream stream(read.Output);
  for (std::string line; std::getline(stream, line);)
    if (line.starts_with('\x01')) lines.push_back(line.substr(1));
  if (!read || lines.size() < 4) return state;
  state.Head = ParseBranchHead(true, lines[3] + "\n");
  if (!state.Head.Read) return state;
  state.Read = true;
  state.GitDir = lines[0];
  state.HeadRef = lines[1];
  state.FetchUrl = lines[2];
  for (std::size_t i = 4; i < lines.size(); ++i) state.PushUrl += (i > 4 ? " " : "") + lines[i];
  for (const char* marker : {"MERGE_HEAD", "rebase-merge", "rebase-apply", "CHERRY_PICK_HEAD", "REVERT_HEAD"})
    if (PathExists(state.GitDir + "/" + marker)) state.OperationUnfinished = true;
  return state;
}

TBranchHead TWorkRepo::ReadHead() const {
  const TGitResult read = Run(ReadBranchCommand("git"));
  return ParseBranchHead(read.Succeeded, read.Output);
}

TGitResult TWorkRepo::RenameBranchToBackupBranch() const {
  return Run(std::string("git branch -m ") + BackupBranch);
}

std::optional<int> TWorkRepo::UnpushedCommitCount() const {
  const std::string range = std::string("\"$(git rev-parse -q --verify ") + BackupTrackingRef + " >/dev/null && echo " +
                            BackupTrackingRef + "..)" + BackupBranchRef + "\"";
  const TGitResult counted = Run("git rev-list --count " + range);
  if (!counted) return std::nullopt;
  try {
    return std::stoi(counted.Output);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool TWorkRepo::IsAncestor(const std::string& ancestor, const std::string& descendant) const {
  return IsObjectId(ancestor) && IsObjectId(descendant) &&
         Run("git merge-base --is-ancestor " + ancestor + " " + descendant).Succeeded;
}

}  // namespace lanqi
