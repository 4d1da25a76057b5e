// Big files are stored in chunks: each case backs a file up, changes it, backs it up again and
// reads the server's repository: no blob above the threshold, the file whole from its chunks
// (by the one command line the README gives), and the chunks outside the change reused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "backup/chunks/chunked_path.h"
#include "backup/git/shell_quote.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
using test::Joined;
namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1024 * 1024;

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

// Writes bytes at offset without changing the rest of the file (no truncation).
void WriteAt(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

class BigFileBackupTest : public BackupServerTest {
 protected:
  // The entries of the server's newest backup: path → "id size".
  std::map<std::string, std::pair<std::string, std::uint64_t>> ServerBlobs(const std::string& user) {
    std::istringstream lines(ServerGit(user, "-c core.quotePath=false ls-tree -r -l refs/heads/master"));
    std::map<std::string, std::pair<std::string, std::uint64_t>> blobs;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line.substr(0, line.find('\t')));
      std::string mode, type, id;
      std::uint64_t size = 0;
      fields >> mode >> type >> id >> size;
      blobs[line.substr(line.find('\t') + 1)] = {id, size};
    }
    return blobs;
  }
  std::set<std::string> ChunkIds(const std::string& user, const std::string& path) {
    std::set<std::string> ids;
    const std::string tree = ChunkTreePath(path) + "/";
    for (const auto& [stored, blob] : ServerBlobs(user))
      if (stored.rfind(tree, 0) == 0 && stored != tree + ManifestEntryName) ids.insert(blob.first);
    return ids;
  }
  // The SHA-256 of the file as the server's newest backup holds it, put together as the README
  // says, or of its whole blob when it is stored whole.
  std::string ServerFileSha(const std::string& user, const std::string& path) {
    const std::string tree = ChunkTreePath(path);
    const std::string git = "git --git-dir=" + ShellQuote(ServerPath().string() + "/" + user + ".git");
    const auto blobs = ServerBlobs(user);
    const std::string command = blobs.contains(tree + "/" + ManifestEntryName)
                                    ? git + " archive refs/heads/master " + ShellQuote(tree) + " | tar -xO --exclude='*/manifest'"
                                    : git + " cat-file blob " + ShellQuote("refs/heads/master:" + path);
    return Shell(command + " | sha256sum | cut -c1-64");
  }
  std::string LocalSha(const fs::path& file) { return Shell("sha256sum < " + ShellQuote(file.string()) + " | cut -c1-64"); }
  void ExpectNoBlobAboveThreshold(const std::string& user) {
    for (const auto& [path, blob] : ServerBlobs(user)) EXPECT_LE(blob.second, ChunkedFileThreshold) << path;
  }
};

TEST_F(BigFileBackupTest, EachChangeCostsTheChunksItTouchedAndTheFileComesBackWhole) {
  const std::size_t big = 24 * MiB;
  struct TCase {
    const char* Name;
    std::uint64_t Size;                                   // of the file first backed up
    std::function<void(const fs::path& file)> Change;
    std::size_t NewChunksAtMost;                          // chunks of the second backup not in the first
    bool ChunkedAfter;
  };
  const TCase cases[] = {
      {"overwrite", big, [](const fs::path& f) { WriteAt(f, 12 * MiB, RandomBytes(MiB, 7)); }, 3, true},
      {"insert", big,
       [](const fs::path& f) { test::WriteFileBytes(f, "x" + test::ReadFileBytes(f)); }, 2, true},
      {"append", big,
       [](const fs::path& f) { WriteAt(f, fs::file_size(f), RandomBytes(3 * MiB, 8)); }, 5, true},
      {"shrink", big, [](const fs::path& f) { fs::resize_file(f, 20 * MiB + 12345); }, 1, true},
      {"threshold", ChunkedFileThreshold,
       [](const fs::path& f) { WriteAt(f, fs::file_size(f), "y"); }, 999, true},
      {"emptied", big, [](const fs::path& f) { fs::resize_file(f, 0); }, 0, false},
  };
  // One folder holds them all: each file is a case of its own, two backups cover them.
  auto plan = CheckedPlan("big", "big");
  const fs::path folder = fs::path(plan->BkupPath) / "邮件";
  fs::create_directories(folder);
  std::uint64_t seed = 2026;
  for (const TCase& c : cases) test::WriteFileBytes(folder / (std::string(c.Name) + ".pst"), RandomBytes(c.Size, ++seed));
  Backup(*plan, "第一次");
  auto log = BackupLog();
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  ExpectNoBlobAboveThreshold("big");
  std::map<std::string, std::set<std::string>> before;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = "邮件/" + std::string(c.Name) + ".pst";
    EXPECT_EQ(ServerFileSha("big", path), LocalSha(folder / (std::string(c.Name) + ".pst")));
    before[c.Name] = ChunkIds("big", path);
    EXPECT_EQ(before[c.Name].empty(), c.Size <= ChunkedFileThreshold) << "stored whole at the threshold, in chunks above it";
    c.Change(folder / (std::string(c.Name) + ".pst"));
  }

  Backup(*plan, "第二次");
  log = BackupLog();
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  ExpectNoBlobAboveThreshold("big");
  const auto blobs = ServerBlobs("big");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = "邮件/" + std::string(c.Name) + ".pst";
    EXPECT_EQ(ServerFileSha("big", path), LocalSha(folder / (std::string(c.Name) + ".pst")));
    const std::set<std::string> after = ChunkIds("big", path);
    EXPECT_EQ(!after.empty(), c.ChunkedAfter);
    EXPECT_EQ(blobs.contains(path), !c.ChunkedAfter) << "never both whole and in chunks";
    std::size_t added = 0;
    for (const std::string& id : after) added += before[c.Name].contains(id) ? 0 : 1;
    EXPECT_LE(added, c.NewChunksAtMost);
  }
  // Plain git sees a folder in step with its backup: nothing deleted, nothing to add.
  EXPECT_EQ(Git(plan->BkupPath, "status --porcelain"), "");
}

}  // namespace
}  // namespace lanqi
