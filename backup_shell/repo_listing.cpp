/*
 * Measures the user repositories under one folder and prints a record for each. ListUsers takes
 * the sorted names from RepoFolderNames, asks git three questions per repository through GitField,
 * and adds the size from DiskKiB. A failed git question becomes an empty field, so one broken or
 * still empty repository does not stop the listing. Maintenance walks the same names and measures
 * with DiskKiB before and after packing.
 */
#include "backup_shell/repo_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "backup/protocol/backup_refs.h"
#include "backup/protocol/server_commands.h"
#include "backup_shell/git_child.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// What git printed, without the line end; empty when it failed.
std::string GitField(const std::string& repo, std::vector<std::string> arguments) {
  // Git takes this option only ahead of the subcommand.
  arguments.insert(arguments.begin(), "--git-dir=" + repo);
  std::string output;
  if (!RunGit(arguments, output)) return "";
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace

std::uintmax_t DiskKiB(const fs::path& folder) {
  std::uintmax_t blocks = 0;
  std::set<std::pair<dev_t, ino_t>> seen;
  const auto add = [&](const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return;
    // Only entries with several links need remembering, by device and inode together; a
    // directory's link count does not mean it will be met again.
    if (info.st_nlink > 1 && !S_ISDIR(info.st_mode) && !seen.insert({info.st_dev, info.st_ino}).second) return;
    blocks += static_cast<std::uintmax_t>(info.st_blocks);
  };
  // The iterator yields only what lies inside, so the folder's own blocks are added here.
  add(folder);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    add(it->path());
  // Blocks are 512 bytes, so 9 blocks give 4 KiB, rounded down.
  return blocks / 2;
}

std::vector<std::string> RepoFolderNames(const fs::path& base, std::error_code& ec) {
  std::vector<std::string> names;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length check leaves at least one character once callers cut the last four: "a.git" gives
    // "a".
    if (name.size() > 4 && name.front() != '.' && name.ends_with(".git") && it->is_directory()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ListUsers(const std::string& base, std::ostream& out, std::ostream& messages) {
  std::error_code ec;
  const std::vector<std::string> names = RepoFolderNames(base, ec);
  if (ec) {
    messages << "无法读取备份库所在的文件夹\"" << base << "\"：" << ec.message() << "\n";
    return 3;
  }
  const std::string branch = BackupBranchRef, runs = BackupRunsRef;
  out << OverviewStartLine << "\n";
  for (const std::string& name : names) {
    const std::string repo = base + "/" + name;
    // The closing "--" makes git read the name as a revision, not a path. A missing branch gives
    // empty text, shown below as 0.
    const std::string count = GitField(repo, {"rev-list", "--count", branch, "--"});
    const std::string run = GitField(repo, {"log", "-1", "--format=%ct", runs, "--"});
    const std::string newest = GitField(repo, {"log", "-1", "--format=%ct%x1f%s", branch, "--"});
    const char field = OverviewFieldMark;
    out << OverviewRecordMark << name.substr(0, name.size() - 4) << field << (count.empty() ? "0" : count) << field
        << DiskKiB(repo) << field << run << field << newest << "\n";
  }
  out << OverviewEndLine << "\n";
  return 0;
}

}  // namespace lanqi
