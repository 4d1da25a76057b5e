#include "backup/run/local_repair.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "backup/git/git_refs.h"
#include "backup/git/os_utils.h"
#include "backup/protocol/backup_refs.h"
#include "backup/protocol/shell_quote.h"
#include "backup/server/plan_key.h"
#include "backup/store/date_time.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Below the data folder, one folder a repository set aside: "USERHEX-yyyymmdd-hhnnss".
std::string AsideFolder(const TBkupPlan& plan) {
  return GetAppFolder() + "damaged-repositories" + PathDelim + LowerHex(plan.UserName) + "-" +
         FileNameStamp(LocalNowDateTime());
}

// Moves the folder whole; across drives it is copied first and removed once the copy is whole.
std::string MoveFolder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (!ec) return "";
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return "无法把它移到\"" + PathToUtf8(to) + "\"：" + ErrorCodeText(ec);
  // git's objects are read-only on Windows: the platform's removal takes them too.
  RemoveFolderTree(PathToUtf8(from));
  return fs::exists(from, ec) ? "无法删除它" : "";
}

}  // namespace

bool LooksLikeDamage(const std::string& failure) {
  for (const char* sign : {"corrupt", "is empty", "bad object", "missing", "unable to read", "index file", "bad signature",
                           "inflate", "not a git repository", "No such ref", "invalid sha1 pointer", "broken link",
                           "bad HEAD", "bad tree", "loose object", "sha1 mismatch", "hash mismatch"})
    if (failure.find(sign) != std::string::npos) return true;
  return false;
}

std::string FirstProblemLine(const std::string& output) {
  std::istringstream lines(output);
  std::string first;
  for (std::string line; std::getline(lines, line);) {
    line = TrimBlanksAndControls(line);
    if (line.empty()) continue;
    if (line.starts_with("error:") || line.starts_with("fatal:")) return line;
    if (first.empty()) first = line;
  }
  return first;
}

std::string LocalRepositoryDamage(const TWorkRepo& repo) {
  // fsck's own verdict only: a shell or git that could not run at all tells nothing of the
  // repository, and a whole repository is never moved aside for it.
  constexpr const char* ExitMark = "lanqi-fsck-exit:";
  const TGitResult checked = repo.Run(std::string("git fsck --no-progress --no-dangling --no-reflogs 2>&1; echo ") + ExitMark + "$?");
  if (!checked) return "";
  const std::string& output = checked.Output;
  const auto mark = output.rfind(ExitMark);
  if (mark == std::string::npos || output.compare(mark + std::strlen(ExitMark), 1, "0") == 0) return "";
  // What fsck says of the objects, and of a repository it cannot even open.
  const std::string findings = TrimBlanksAndControls(output.substr(0, mark));
  return findings.empty() ? "git fsck发现本地备份库有问题" : findings;
}

TRepairOutcome RebuildFromServer(const TBkupPlan& plan, const TBkupServer& server) {
  TRepairOutcome outcome;
  const fs::path gitDir = PathFromUtf8(plan.BkupPath) / ".git";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(gitDir, ec))) {
    outcome.Aside = AsideFolder(plan);
    if (const std::string problem = MoveFolder(gitDir, PathFromUtf8(outcome.Aside)); !problem.empty()) {
      outcome.Problem = "损坏的本地备份库\"" + PathToUtf8(gitDir) + "\"" + problem;
      return outcome;
    }
  }
  const std::string folder = ShellQuote(plan.GitPath());
  const TWorkRepo repo(plan.BkupPath);
  // The branch and the record of runs as the server has them, their newest commits alone (the
  // older backups stay the server's); the server's newest backup is what is staged, the folder's
  // files untouched. Its objects come loose: the housekeeping then deletes what a later backup
  // no longer needs without writing any pack anew.
  const std::string branch = BackupBranchRef, tracking = BackupTrackingRef;
  std::string output;
  const auto step = [&output](const TGitResult& result) {
    output = result.Output;
    return result.Succeeded;
  };
  const bool made =
      step(RunInGitBash("", "git init -q " + folder + " && git -C " + folder + " symbolic-ref HEAD " + branch)) &&
      step(repo.Run("git remote add origin " + ShellQuote(server.RemoteUrl(plan.UserName)))) &&
      UseSshSettingsIn(repo, plan.UserName, output) &&
      step(repo.Run("f='git -c fetch.unpackLimit=2147483647 fetch -q --depth=1 origin' && $f +" + branch + ":" +
                    tracking + " +" + BackupRunsRef + ":" + BackupRunsRef + " 2>&1 || $f +" + branch + ":" + tracking)) &&
      step(repo.Run("git update-ref " + branch + " " + tracking + " && git read-tree " + branch));
  if (!made) {
    // Half made, it would pass for a repository at the next run: it goes.
    RemoveFolderTree(PathToUtf8(gitDir));
    outcome.Problem = "无法从服务器上的备份重建本地备份库：" + FirstProblemLine(output);
    return outcome;
  }
  outcome.Repaired = true;
  return outcome;
}

}  // namespace lanqi
