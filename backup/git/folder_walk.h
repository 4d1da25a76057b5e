// One walk through a work folder for what git alone does not tell: the git projects nested in
// it, the folders that cannot be read, the links that lead out of it, and the files that are
// stored in chunks. Paths are relative to the folder, '/'-separated, as git names them. No
// repository's own .git is entered.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

struct TFolderLink {
  std::string Path;
  std::string Target;
};

struct TFolderWalk {
  std::vector<std::string> NestedRepos;        // folders holding a .git of their own
  std::vector<std::string> UnreadableFolders;  // folders that could not be listed
  std::vector<TFolderLink> OutsideLinks;       // links whose target lies outside the folder
  std::vector<std::string> ChunkedFiles;       // plain files that are stored in chunks
};

TFolderWalk WalkFolder(const std::string& folder);

// True when the path names a plain file: no folder, no link (nor a Windows junction).
bool IsPlainFile(const std::string& path);

// True when path is one of paths or lies inside one of them.
bool IsAtOrUnder(const std::string& path, const std::vector<std::string>& paths);

}  // namespace lanqi
