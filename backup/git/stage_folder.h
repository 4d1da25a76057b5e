// Stages every file of a work folder for the next backup commit: big files in chunks first, then
// git's own staging for the rest. The files of git projects nested in the folder are staged as
// plain files (their own .git stays untouched); files and folders that cannot be read are left
// out and named; a file that changes while it is read is staged again after a pause, and one
// that keeps changing keeps its last backed-up version.
#pragma once

#include <string>
#include <vector>

#include "backup/git/stage_events.h"
#include "backup/git/work_repo.h"

namespace lanqi {

struct TStagedFolder {
  TGitResult Step;                      // succeeded when the folder is staged; else git's reason
  std::vector<std::string> Unreadable;  // files and folders left out, relative to the folder
  std::vector<std::string> Changing;    // files that kept changing while they were read
};

[[nodiscard]] TStagedFolder StageFolder(const TWorkRepo& repo, const TStageEvents& events);

// The warning lines of what staging left out, one per reason.
std::vector<std::string> LeftOutWarnings(const TStagedFolder& staged);

// "a、b、c，以及另外N个": the first names of a list and how many more there are.
std::string FirstNamesAndCount(const std::vector<std::string>& names);

}  // namespace lanqi
