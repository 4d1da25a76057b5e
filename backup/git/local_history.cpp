#include "backup/git/local_history.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "backup/git/chunk_packs.h"
#include "backup/git/git_refs.h"
#include "backup/git/pack_index.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// MaxRewrittenPackBytes as git writes it.
constexpr const char* MaxPackSizeSetting = "16m";
// A pack is written anew once this share of it is no longer needed.
constexpr std::uint64_t RewriteShareDenominator = 10;
// Packs smaller than a quarter of the most a step writes are joined once there are this many.
constexpr std::size_t SmallPacksJoined = 8;

std::uint64_t FolderBytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    std::error_code sizeError;
    if (entry->is_regular_file(sizeError)) bytes += entry->file_size(sizeError);
  }
  return bytes;
}

// The repository's folder and the newest pushed backup, when the branch descends from it.
struct TPushedState {
  std::string GitDir;
  std::string Pushed;
};

std::optional<TPushedState> ReadPushedState(const TWorkRepo& repo) {
  const std::string tracking = BackupTrackingRef, branch = BackupBranchRef;
  const TGitResult read = repo.Run("d=$(git rev-parse --absolute-git-dir) && p=$(git rev-parse -q --verify " + tracking +
                                   "^{commit}) && git merge-base --is-ancestor \"$p\" " + branch +
                                   " && printf '\\001%s\\n' \"$d\" \"$p\"");
  std::vector<std::string> facts;
  std::istringstream lines(read.Output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with('\x01')) facts.push_back(line.substr(1));
  if (!read || facts.size() != 2 || !IsObjectId(facts[1])) return std::nullopt;
  return TPushedState{facts[0], facts[1]};
}

// The pushed backup becomes where the repository's history ends: its parents are the server's.
// The earlier ends stay (a ref of the user's may still lead to one); git drops those that no
// longer lead anywhere when it prunes.
TGitResult EndHistoryAt(const TPushedState& state) {
  const fs::path shallow = PathFromUtf8(state.GitDir) / "shallow";
  std::error_code ec;
  if (fs::exists(PathFromUtf8(state.GitDir) / "shallow.lock", ec))
    return TGitResult::Failure("另一个Git程序正在改动这个备份库");
  std::string ends;
  {
    std::ifstream file(shallow, std::ios::binary);
    ends.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  for (const std::string& end : SplitNonEmpty(ends, '\n'))
    if (TrimBlanksAndControls(end) == state.Pushed) return TGitResult::Done("");
  if (!ends.empty() && ends.back() != '\n') ends += '\n';
  if (!ReplaceFileWith(PathToUtf8(shallow), ends + state.Pushed + "\n"))
    return TGitResult::Failure("无法写入\"" + PathToUtf8(shallow) + "\"");
  return TGitResult::Done("shallow");
}

struct TPackWeight {
  fs::path Index;
  std::uint64_t PackBytes = 0, KeptBytes = 0;
  std::vector<std::string> Kept;
};

// The packs weighed against what the backups need; those that hold nothing needed go at once.
std::vector<TPackWeight> WeighPacks(const fs::path& packFolder, const std::unordered_set<std::string>& needed) {
  std::vector<TPackWeight> packs;
  std::error_code ec;
  for (fs::directory_iterator entry(packFolder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const fs::path index = entry->path();
    std::error_code other;
    if (index.extension() != ".idx" || fs::exists(fs::path(index).replace_extension(".keep"), other) ||
        fs::exists(fs::path(index).replace_extension(".promisor"), other))
      continue;
    const TPackIndex read = ReadPackIndex(PathToUtf8(index));
    if (!read.Read) continue;
    TPackWeight pack{index, read.PackBytes, 0, {}};
    for (const TPackedObject& object : read.Objects)
      if (needed.contains(object.Id)) {
        pack.Kept.push_back(object.Id);
        pack.KeptBytes += object.Bytes;
      }
    if (pack.Kept.empty())
      RemovePackFiles(PathToUtf8(index));
    else
      packs.push_back(std::move(pack));
  }
  return packs;
}

// The packs to write anew, in groups of at most MaxRewrittenPackBytes kept: those a tenth of
// which is no longer needed, and the small ones once there are many.
std::vector<std::vector<const TPackWeight*>> RewriteGroups(const std::vector<TPackWeight>& packs) {
  std::vector<const TPackWeight*> chosen, small;
  for (const TPackWeight& pack : packs) {
    if ((pack.PackBytes - std::min(pack.PackBytes, pack.KeptBytes)) * RewriteShareDenominator >= pack.PackBytes)
      chosen.push_back(&pack);
    else if (pack.PackBytes < MaxRewrittenPackBytes / 4)
      small.push_back(&pack);
  }
  if (small.size() >= SmallPacksJoined) chosen.insert(chosen.end(), small.begin(), small.end());
  std::vector<std::vector<const TPackWeight*>> groups;
  std::uint64_t groupBytes = 0;
  for (const TPackWeight* pack : chosen) {
    if (groups.empty() || (groupBytes + pack->KeptBytes > MaxRewrittenPackBytes && !groups.back().empty())) {
      groups.emplace_back();
      groupBytes = 0;
    }
    groups.back().push_back(pack);
    groupBytes += pack->KeptBytes;
  }
  // A pack alone that loses nothing would only be copied.
  std::erase_if(groups, [](const auto& group) {
    return group.size() == 1 && group.front()->KeptBytes * RewriteShareDenominator >
                                    group.front()->PackBytes * (RewriteShareDenominator - 1);
  });
  return groups;
}

TGitResult RewritePacks(const TWorkRepo& repo, const fs::path& packFolder, const std::vector<TPackWeight>& packs) {
  for (const auto& group : RewriteGroups(packs)) {
    std::uint64_t kept = 0;
    std::string list;
    for (const TPackWeight* pack : group) {
      kept += pack->KeptBytes;
      for (const std::string& id : pack->Kept) list += id + "\n";
    }
    std::error_code ec;
    if (fs::space(packFolder, ec).available < kept + HousekeepingDiskMargin || ec) return TGitResult::Done("");
    // No delta search: the repository holds one version of each file, and the search would
    // cost memory and time for nothing. The new pack is whole before the old ones go.
    const TGitResult written = repo.RunWithInput(
        std::string("git pack-objects -q --window=0 --max-pack-size=") + MaxPackSizeSetting +
            " \"$(git rev-parse --git-dir)/objects/pack/pack\" >/dev/null",
        list);
    if (!written) return written;
    for (const TPackWeight* pack : group) RemovePackFiles(PathToUtf8(pack->Index));
  }
  return TGitResult::Done("");
}

// Every object the backups still need: of the branch down to where its history ends, of the
// runs and the other refs, and of the index.
TGitResult NeededObjects(const TWorkRepo& repo, std::unordered_set<std::string>& needed) {
  const TGitResult listed = repo.Run("printf '\\001\\n' && git rev-list --objects --all --indexed-objects");
  if (!listed) return listed;
  std::istringstream lines(listed.Output.substr(std::min(listed.Output.find('\x01'), listed.Output.size())));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::string id = line.substr(0, line.find(' '));
    if (IsObjectId(id)) needed.insert(id);
  }
  return listed;
}

}  // namespace

TLocalHousekeeping DropPushedHistory(const TWorkRepo& repo) {
  const auto state = ReadPushedState(repo);
  if (!state) return {TGitResult::Done(""), 0};
  const fs::path objects = PathFromUtf8(state->GitDir) / "objects";
  const std::uint64_t before = FolderBytes(objects);
  TLocalHousekeeping done{EndHistoryAt(*state), 0};
  if (!done.Step) return done;
  // Old reflog entries, and an earlier version's copy of the server's branch, would keep every
  // old backup; a loose object goes when nothing needs it. git's own housekeeping stays off for
  // the user's git in the folder too (the folder's batch file commits and pushes with it).
  done.Step = repo.Run(std::string("{ git update-ref -d ") + ServerBackupsRef +
                       " 2>/dev/null || true; } && git reflog expire --expire=now --expire-unreachable=now --all && "
                       "git prune --expire=now && { [ \"$(git config --local gc.auto)\" = 0 ] || git config gc.auto 0; }");
  if (!done.Step) return done;
  std::unordered_set<std::string> needed;
  if (done.Step = NeededObjects(repo, needed); !done.Step) return done;
  if (done.Step = LoosenChunkPacks(repo, state->GitDir, needed); !done.Step) return done;
  const fs::path packFolder = objects / "pack";
  done.Step = RewritePacks(repo, packFolder, WeighPacks(packFolder, needed));
  const std::uint64_t after = FolderBytes(objects);
  done.FreedBytes = before > after ? before - after : 0;
  return done;
}

}  // namespace lanqi
