// Stages the files of a work folder that are stored in chunks: each file changed since its last
// reading is read once, cut into chunks that go into the repository, and its chunk tree replaces
// the one in the index; unchanged files are not read. A file that changes while it is read is
// read again after a pause, and one that keeps changing keeps its last backed-up version, as
// files stored whole do. The repository's rules keep all of them out of git's own staging.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "backup/git/stage_events.h"
#include "backup/git/work_repo.h"

namespace lanqi {

// How often and after how long a pause a file that changed while it was read is read again.
inline constexpr int ChangingFileRounds = 3;
inline constexpr std::chrono::seconds ChangingFilePause{1};

struct TChunkedStaging {
  TGitResult Step;                      // succeeded when the chunks are staged; else why not
  std::vector<std::string> Unreadable;  // files left out, relative to the folder
  std::vector<std::string> Changing;
};

// files: the folder's files stored in chunks that no rule of the folder leaves out. Chunk trees of
// files below keptFolders (folders that could not be read) stay as they are.
[[nodiscard]] TChunkedStaging StageChunkedFiles(const TWorkRepo& repo, const std::string& gitDir,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& keptFolders, const TStageEvents& events);

}  // namespace lanqi
