// The chunk trees that the index of a work folder's repository holds: what the next backup
// stores for each chunked file, and the lines that change it. Their entries are marked
// skip-worktree, so that git takes them for what lies in the folder and neither `git add` nor
// `git status` sees them as deleted.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

struct TIndexedChunkTree {
  std::string Path;                      // the file it stands for, as it lies in the folder
  std::string Manifest;                  // the id of its manifest; empty when it has none
  std::vector<std::string> Entries;      // stored paths of all its entries
  bool AllSkipWorktree = true;
};

struct TIndexedChunkTrees {
  TGitResult Step;  // succeeded when the index was read; else git's reason
  std::map<std::string, TIndexedChunkTree> Trees;  // by the tree's stored path
};

[[nodiscard]] TIndexedChunkTrees ReadIndexedChunkTrees(const TWorkRepo& repo);

// Changes to the index, applied in one go.
class TChunkIndexChanges {
 public:
  void Remove(const std::string& storedPath);
  void Add(const std::string& storedPath, const std::string& id);
  // Entries that are in the index already and must be marked again.
  void Mark(const std::string& storedPath);
  bool Empty() const { return FIndexInfo.empty() && FMarked.empty(); }
  // Writes them (warn as for every step that writes the index).
  TGitResult Apply(const TWorkRepo& repo, const std::string& gitDir, const TWarnEvent& warn) const;

 private:
  std::vector<std::string> FIndexInfo;  // lines of update-index --index-info
  std::vector<std::string> FMarked;
};

}  // namespace lanqi
