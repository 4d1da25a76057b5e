// The work folder as it was at one backup: its files with their sizes, each compared with the
// folder now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

enum class TFileState { Same, Changed, Missing };

struct TBackupFile {
  std::string Path;  // inside the folder, "/" between its folder and file names, as git stores it
  std::uint64_t Size = 0;
  bool Executable = false;
  bool Link = false;       // a symbolic link: Blob holds where it points
  std::string LinkTarget;  // a link: where it points, as stored
  std::string Blob;  // the id of its bytes in the repository; of its manifest when chunked
  bool Chunked = false;
  std::vector<std::string> Chunks;  // a chunked file: the ids of its chunks, in order
  std::string Sha256;               // a chunked file: of the whole file, as its manifest says
  TFileState State = TFileState::Same;
};

struct TBackupFiles {
  std::string RepoFolder;  // the repository they were read from, which holds their bytes
  bool Read = false;
  std::string Output;  // git's message when the backup could not be read
  std::vector<TBackupFile> Files;
};

// The plain files and links of the backup, in git's order, a chunked file as the one file it is,
// each marked against the folder now (the work folder; the repository may be another one that
// holds its backups): the same bytes (a link: pointing at the same place), other bytes (or
// something else in its place), or missing.
TBackupFiles ReadBackupFiles(const TWorkRepo& repo, const std::string& commit, const std::string& folderNow);

}  // namespace lanqi
