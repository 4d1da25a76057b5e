/*
 * Walks the folder depth first and sorts what it meets into the lists of one TFolderWalk, passed
 * down by reference. An entry is tested as .git, then as a link, then as a folder or file; since
 * links are never entered, the walk cannot leave the folder through one or run in circles. A
 * folder that fails to list is noted and the walk goes on with the others.
 */
#include "backup/git/folder_walk.h"

#include <filesystem>

#include "backup/chunks/chunked_path.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// A link's target, resolved from the folder holding the link, lies inside root; links whose
// target cannot be read count as outside.
bool TargetInside(const fs::path& root, const fs::path& link, const std::string& target) {
  if (target.empty()) return false;
  // Worked out on the text alone, so the target need not exist. With root "/w" and link "/w/a/l",
  // target "../b" gives "/w/b", inside; "../../x" gives "/x", outside. An absolute target replaces
  // the link's folder altogether.
  const fs::path resolved = (link.parent_path() / PathFromUtf8(target)).lexically_normal();
  const fs::path relative = resolved.lexically_relative(root);
  // The relative path is empty when the two share no root, as on different Windows drives.
  return !relative.empty() && *relative.begin() != "..";
}

void Walk(const fs::path& root, const fs::path& folder, const std::string& relative, TFolderWalk& walk) {
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) {
    walk.UnreadableFolders.push_back(relative);
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    const fs::directory_entry& entry = *entries;
    const std::string name = PathToUtf8(entry.path().filename());
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const std::string fullPath = PathToUtf8(entry.path());
    // The name alone decides, so a .git that is a file counts too. The nested project's other
    // entries are still walked.
    if (name == ".git") {
      if (!relative.empty()) walk.NestedRepos.push_back(relative);
      continue;
    }
    // This must come before is_directory, which follows links.
    if (IsLinkEntry(fullPath)) {
      const std::string target = LinkTarget(fullPath);
      if (!TargetInside(root, entry.path(), target)) walk.OutsideLinks.push_back({path, target});
      continue;
    }
    std::error_code typeError;
    if (entry.is_directory(typeError)) {
      Walk(root, entry.path(), path, walk);
    } else if (entry.is_regular_file(typeError)) {
      const auto size = entry.file_size(typeError);
      if (!typeError && StoredInChunks(path, size)) walk.ChunkedFiles.push_back(path);
    }
  }
  // A failed increment turns the iterator into the end one, so the loop stops and the error shows
  // up here; entries already met stay in the lists.
  if (ec) walk.UnreadableFolders.push_back(relative);
}

}  // namespace

TFolderWalk WalkFolder(const std::string& folder) {
  TFolderWalk walk;
  const fs::path root = PathFromUtf8(folder).lexically_normal();
  Walk(root, root, "", walk);
  return walk;
}

bool IsPlainFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(PathFromUtf8(path), ec);
  return !ec && std::filesystem::is_regular_file(status) && !IsLinkEntry(path);
}

bool IsAtOrUnder(const std::string& path, const std::vector<std::string>& paths) {
  for (const std::string& other : paths)
    if (path == other || (path.size() > other.size() && path.compare(0, other.size(), other) == 0 &&
                          path[other.size()] == '/'))
      return true;
  return false;
}

}  // namespace lanqi
