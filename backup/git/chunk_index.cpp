/*
 * Reads the chunk trees out of a repository's index and writes changes back to it.
 * ReadIndexedChunkTrees groups git's listing by tree; TChunkIndexChanges collects lines in memory,
 * and the index stays untouched until Apply.
 */
#include "backup/git/chunk_index.h"

#include "backup/chunks/chunked_path.h"
#include "backup/git/git_path_lists.h"

namespace lanqi {

namespace {

// Where git's listing starts; a login profile's greeting comes before it.
constexpr const char* StartMark = "lanqi-index-listing\n";

constexpr const char* NoObject = "0000000000000000000000000000000000000000";

}  // namespace

TIndexedChunkTrees ReadIndexedChunkTrees(const TWorkRepo& repo) {
  TIndexedChunkTrees result;
  result.Step = repo.Run(std::string("printf '") + "lanqi-index-listing\\n" +
                         "' && git ls-files -s -t -z -- ':(glob)**/*" + ChunkTreeMark + "/*'");
  if (!result.Step) return result;
  const std::string& listing = result.Step.Output;
  const auto start = listing.find(StartMark);
  // Without the mark the listing cannot be located, so the step counts as failed rather than as an
  // index without chunk trees.
  if (start == std::string::npos) {
    result.Step.Succeeded = false;
    return result;
  }
  // "T MODE ID STAGE<TAB>PATH": T is S for a skip-worktree entry.
  for (const std::string& entry : SplitNul(listing.substr(start + std::string(StartMark).size()))) {
    const auto tab = entry.find('\t');
    if (tab == std::string::npos || entry.size() < 2) continue;
    const std::string stored = entry.substr(tab + 1);
    const TStoredPath path = ReadStoredPath(stored);
    if (path.ChunkPart.empty()) continue;
    // "D/F.lanqi-chunks/manifest" is filed under "D/F.lanqi-chunks", with "D/F" as its Path.
    TIndexedChunkTree& tree = result.Trees[stored.substr(0, stored.rfind('/'))];
    tree.Path = path.Path;
    tree.Entries.push_back(stored);
    if (entry[0] != 'S') tree.AllSkipWorktree = false;
    if (path.ChunkPart == ManifestEntryName) {
      const auto fields = entry.substr(0, tab);
      // In "H 100644 ID 0" the search from 2 skips the blank after the tag and finds the one after
      // the mode.
      const auto idStart = fields.find(' ', 2) + 1;
      tree.Manifest = fields.substr(idStart, fields.find(' ', idStart) - idStart);
    }
  }
  return result;
}

void TChunkIndexChanges::Remove(const std::string& storedPath) {
  // Mode 0 makes update-index drop the path.
  FIndexInfo.push_back(std::string("0 ") + NoObject + "\t" + storedPath);
}

void TChunkIndexChanges::Add(const std::string& storedPath, const std::string& id) {
  // An entry written this way does not carry the skip-worktree flag, so the path is also queued
  // for marking.
  FIndexInfo.push_back("100644 " + id + "\t" + storedPath);
  FMarked.push_back(storedPath);
}

void TChunkIndexChanges::Mark(const std::string& storedPath) { FMarked.push_back(storedPath); }

TGitResult TChunkIndexChanges::Apply(const TWorkRepo& repo, const std::string& gitDir, const TWarnEvent& warn) const {
  if (Empty()) return TGitResult::Done("");
  const TPathListFile indexInfo(gitDir, FIndexInfo, "lanqi-index-info");
  const TPathListFile marked(gitDir, FMarked, "lanqi-index-marked");
  if (!indexInfo.Written() || !marked.Written()) return TGitResult::Failure("无法写入本地备份库中的文件\"" + gitDir + "\"");
  // Marking works only on entries already in the index, so it runs second, and only if the first
  // command succeeded.
  return repo.RunWriteStep("git update-index -z --index-info < " + indexInfo.Quoted() +
                               " && git update-index -z --skip-worktree --stdin < " + marked.Quoted(),
                           warn);
}

}  // namespace lanqi
