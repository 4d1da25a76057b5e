#include "backup/git/stage_folder.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "backup/git/folder_walk.h"
#include "backup/git/git_path_lists.h"
#include "backup/protocol/shell_quote.h"
#include "backup/git/stage_chunked_files.h"

namespace lanqi {

namespace {

// How many failed adds the search for the files that fail a whole add may take.
constexpr int GroupAddFailures = 100;
// An index entry that makes git treat a nested project's folder as an ordinary folder of this
// repository and stage its files; it names no file, so the staging itself removes it again.
constexpr const char* NestedFolderMarker = ".lanqi-backup-marker";

std::vector<std::string> Literal(const std::vector<std::string>& paths, const std::string& magic) {
  std::vector<std::string> pathspecs;
  for (const std::string& path : paths) pathspecs.push_back(":(" + magic + ")" + path);
  return pathspecs;
}

class TStager {
 public:
  TStager(const TWorkRepo& repo, const TStageEvents& events) : FRepo(repo), FEvents(events), FWarn(events.Warn) {}

  TStagedFolder Stage() {
    FGitDir = FRepo.GitDirPath();
    if (FGitDir.empty()) return Failed("无法读取本地备份库");
    const TFolderWalk walk = WalkFolder(FRepo.Folder());
    const std::vector<std::string> unreadableFolders = NotIgnored(FRepo, FGitDir, walk.UnreadableFolders);
    if (!StageChunked(walk, unreadableFolders)) return FResult;
    if (!MarkNestedFolders(NotIgnored(FRepo, FGitDir, walk.NestedRepos))) return FResult;
    if (!FindUnreadableFiles(unreadableFolders)) return FResult;
    if (FEvents.Progress && !FToRead.empty())
      FEvents.Progress("正在备份变动的文件：" + std::to_string(FToRead.size()) + "个", 0);
    if (!AddAll()) return FResult;
    if (!SettleChangingFiles()) return FResult;
    FResult.Step = TGitResult::Done("git add -A");
    return FResult;
  }

 private:
  TStagedFolder Failed(const std::string& output) {
    FResult.Step = TGitResult::Failure(output);
    return FResult;
  }

  // Runs a command that writes the index with the pathspecs in lines.
  bool RunWithList(const std::vector<std::string>& lines, const std::string& command) {
    const TPathListFile list(FGitDir, lines);
    if (!list.Written()) {
      Failed("无法写入本地备份库中的文件\"" + FGitDir + "\"");
      return false;
    }
    const TGitResult ran = FRepo.RunWriteStep(command + list.PathspecOptions(), FWarn);
    if (ran) return true;
    Failed(ran.Output);
    return false;
  }

  bool StageChunked(const TFolderWalk& walk, const std::vector<std::string>& unreadableFolders) {
    const TChunkedStaging chunked =
        StageChunkedFiles(FRepo, FGitDir, NotIgnoredByFolderRules(FRepo, FGitDir, walk.ChunkedFiles), unreadableFolders, FEvents);
    if (!chunked.Step) {
      Failed(chunked.Step.Output);
      return false;
    }
    FChunkedUnreadable = chunked.Unreadable;
    FResult.Changing = chunked.Changing;
    return true;
  }

  // Each nested project's folder gets a marker entry in the index (replacing a git link entry
  // that an older backup made), so that staging walks into it like any other folder.
  bool MarkNestedFolders(const std::vector<std::string>& folders) {
    if (folders.empty()) return true;
    std::string script = "blob=$(git hash-object -w --stdin </dev/null) && printf '100644 %s\\t%s\\0'";
    for (const std::string& folder : folders) script += " \"$blob\" " + ShellQuote(folder + "/" + NestedFolderMarker);
    const TGitResult ran = FRepo.RunWriteStep(script + " | git update-index -z --index-info", FWarn);
    if (ran) return true;
    Failed(ran.Output);
    return false;
  }

  // The files about to be read (changed or new) that cannot be read; with the folders that
  // could not be listed they are left out of the staging.
  bool FindUnreadableFiles(const std::vector<std::string>& unreadableFolders) {
    const TGitResult listed = FRepo.Run("git ls-files -z -m -o --exclude-standard 2>/dev/null");
    const std::string& output = listed.Output;
    if (!listed) {
      Failed(output);
      return false;
    }
    FResult.Unreadable = unreadableFolders;
    FResult.Unreadable.insert(FResult.Unreadable.end(), FChunkedUnreadable.begin(), FChunkedUnreadable.end());
    for (const std::string& path : SplitNul(output)) {
      if (IsAtOrUnder(path, unreadableFolders)) continue;
      const std::string full = FRepo.Folder() + "/" + path;
      if (!IsPlainFile(full)) continue;
      if (!CanReadFile(full)) FResult.Unreadable.push_back(path);
    }
    for (const std::string& path : SplitNul(output))
      if (!IsAtOrUnder(path, FResult.Unreadable)) FToRead.push_back(path);
    return true;
  }

  // Big files are staged as chunks and ignored as files: git refuses to exclude an ignored path.
  std::vector<std::string> AllPathspecs() const {
    std::vector<std::string> unreadable;
    for (const std::string& path : FResult.Unreadable)
      if (std::find(FChunkedUnreadable.begin(), FChunkedUnreadable.end(), path) == FChunkedUnreadable.end())
        unreadable.push_back(path);
    std::vector<std::string> pathspecs{"."};
    for (const std::string& excluded : Literal(unreadable, "exclude,literal")) pathspecs.push_back(excluded);
    return pathspecs;
  }

  // A file that changes or is cut short while git reads it fails the whole add: then, after a
  // pause, the files to read are added in ever smaller groups, so that all but such files are
  // staged. A failure that is no single file's (a full disk, a held lock) soon uses up the
  // attempts and ends the staging with git's message.
  bool AddAll() {
    if (RunWithList(AllPathspecs(), "git add -A")) return true;
    // A folder of chunked files alone: git refuses a pathspec that meets nothing but their
    // entries (skip-worktree, as sparse checkouts mark theirs), though nothing is left to add.
    if (FResult.Step.Output.find("outside of your sparse-checkout definition") != std::string::npos) {
      FResult.Step = {};
      return true;
    }
    std::this_thread::sleep_for(ChangingFilePause);
    std::vector<std::string> refused;
    int failuresLeft = GroupAddFailures;
    if (!AddInGroups(FToRead, refused, failuresLeft) || refused.size() == FToRead.size()) return false;
    for (const std::string& path : refused)
      (CanReadFile(FRepo.Folder() + "/" + path) ? FResult.Changing : FResult.Unreadable).push_back(path);
    return true;
  }

  // False when the attempts ran out.
  bool AddInGroups(const std::vector<std::string>& paths, std::vector<std::string>& refused, int& failuresLeft) {
    if (paths.empty() || RunWithList(Literal(paths, "literal"), "git add -A")) return true;
    if (--failuresLeft <= 0) return false;
    if (paths.size() == 1) {
      refused.push_back(paths.front());
      return true;
    }
    const auto middle = paths.begin() + static_cast<std::ptrdiff_t>(paths.size() / 2);
    return AddInGroups({paths.begin(), middle}, refused, failuresLeft) &&
           AddInGroups({middle, paths.end()}, refused, failuresLeft);
  }

  // Files whose content in the folder differs from what was staged: changed while or since
  // they were read. False when git could not compare: then nothing is known to be settled.
  bool ChangedSinceStaged(std::vector<std::string>& changed) {
    changed.clear();
    // git's warnings stay out of the list of names; its reason for a failure is the output.
    const std::string errors = ShellQuote(FGitDir + "/lanqi-diff-errors");
    const TGitResult compared = FRepo.Run("git diff --no-ext-diff --name-only -z 2>" + errors + " || { cat " + errors + "; false; }");
    if (!compared) {
      Failed("比较文件夹与暂存的内容失败：" + compared.Output);
      return false;
    }
    for (const std::string& path : SplitNul(compared.Output))
      if (!IsAtOrUnder(path, FResult.Unreadable) && !IsAtOrUnder(path, FResult.Changing)) changed.push_back(path);
    return true;
  }

  bool SettleChangingFiles() {
    std::vector<std::string> changed;
    if (!ChangedSinceStaged(changed)) return false;
    for (int round = 1; round <= ChangingFileRounds && !changed.empty(); ++round) {
      std::this_thread::sleep_for(ChangingFilePause);
      if (!RunWithList(Literal(changed, "literal"), "git add -A") || !ChangedSinceStaged(changed)) return false;
    }
    if (changed.empty()) return true;
    // Whatever was read of them may be a mix of two versions: the last backup's version stays.
    if (!RunWithList(Literal(changed, "literal"), "git reset -q")) return false;
    FResult.Changing.insert(FResult.Changing.end(), changed.begin(), changed.end());
    return true;
  }

  const TWorkRepo& FRepo;
  const TStageEvents& FEvents;
  const TWarnEvent& FWarn;
  std::string FGitDir;
  std::vector<std::string> FToRead;  // the files staging reads: changed, new or gone
  std::vector<std::string> FChunkedUnreadable;
  TStagedFolder FResult;
};

}  // namespace

TStagedFolder StageFolder(const TWorkRepo& repo, const TStageEvents& events) { return TStager(repo, events).Stage(); }

std::string FirstNamesAndCount(const std::vector<std::string>& names) {
  constexpr std::size_t shown = 5;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i ? "、" : "") + ("\"" + names[i] + "\"");
  if (names.size() > shown) text += "，以及另外" + std::to_string(names.size() - shown) + "个";
  return text;
}

std::vector<std::string> LeftOutWarnings(const TStagedFolder& staged) {
  std::vector<std::string> lines;
  if (!staged.Unreadable.empty())
    lines.push_back("以下文件或文件夹无法读取（被其他程序占用或没有权限），没有备份：" +
                    FirstNamesAndCount(staged.Unreadable));
  if (!staged.Changing.empty())
    lines.push_back("以下文件在备份时一直在变化（可能正被其他程序写入），这次没有备份它们的新内容：" +
                    FirstNamesAndCount(staged.Changing));
  return lines;
}

}  // namespace lanqi
