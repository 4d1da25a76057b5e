// Restoring a whole backup into an empty folder, as on a new computer: a repository of FILES
// small files, read and restored ROUNDS times.
//   restore_bench [FILES] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/restore/backup_files.h"
#include "backup/restore/backup_restore.h"

using namespace lanqi;
namespace fs = std::filesystem;

// Builds the files, commits them with git and times the restores alone. ROUNDS must be at least 1,
// since the figures at the end index the list of times.
int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path root = fs::temp_directory_path() / "lanqi-restore-bench";
  // Clears what an earlier run left behind, as the error returns below do not remove the folder.
  fs::remove_all(root);
  const fs::path work = root / "work";
  for (int i = 0; i < files; ++i) {
    // Spreads the files over 20 folders: file 45 lands in the folder numbered 5.
    const fs::path file = work / ("文件夹" + std::to_string(i % 20)) / ("文件" + std::to_string(i) + ".txt");
    fs::create_directories(file.parent_path());
    // Sizes run from 200 to 5199 bytes and letters cycle through a to z; file 27 holds 227 times
    // b. Size and letter repeat together only after 65000 files, so up to that count all contents
    // differ and git stores a blob for each.
    std::ofstream(file, std::ios::binary) << std::string(static_cast<std::size_t>(200 + i % 5000), 'a' + i % 26);
  }
  const TWorkRepo repo(work.string());
  const TGitResult made = repo.Run(
      "git init -q && git add -A && git -c user.name=bench -c user.email=bench@example.invalid commit -qm bench && git rev-parse HEAD");
  const std::string& output = made.Output;
  if (!made) {
    std::fprintf(stderr, "git failed: %s\n", output.c_str());
    return 1;
  }
  // The output ends with the 40 digits of the commit id and a line feed, so the id starts 41
  // characters before the end.
  const std::string commit = output.substr(output.size() - 41, 40);
  const TBackupFiles backup = ReadBackupFiles(repo, commit, work.string());
  std::printf("RestoreFiles of %zu files into an empty folder\n", backup.Files.size());
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    // A folder of its own per round keeps each restore starting from empty.
    const fs::path destination = root / ("restored" + std::to_string(round));
    fs::create_directories(destination);
    const auto begin = std::chrono::steady_clock::now();
    const TRestoreOutcome outcome = RestoreFiles(repo, backup.Files, destination.string(), {});
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    if (!outcome.Succeeded() || outcome.Written.size() != backup.Files.size()) {
      std::fprintf(stderr, "restore failed: %zu written, %zu failed\n", outcome.Written.size(), outcome.Failed.size());
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("  %d rounds: median %.2f s (%.2f ms a file), fastest %.2f s, slowest %.2f s\n", rounds,
              seconds[seconds.size() / 2], seconds[seconds.size() / 2] * 1000 / static_cast<double>(backup.Files.size()),
              seconds.front(), seconds.back());
  fs::remove_all(root);
  return 0;
}
