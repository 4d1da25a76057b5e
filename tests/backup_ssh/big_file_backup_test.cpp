// Big files are stored in chunks: each case backs a file up, changes it, backs it up again and
// reads the server's repository: no blob above the threshold, the file whole from its chunks
// (by the one command line the README gives), and the chunks outside the change reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "backup/chunks/chunked_path.h"
#include "backup/git/content_report.h"
#include "backup/protocol/shell_quote.h"
#include "backup/restore/backup_files.h"
#include "backup/restore/backup_history.h"
#include "backup/restore/plan_restore.h"
#include "backup/restore/backup_restore.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/pattern_bytes.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
using test::Joined;
namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1024 * 1024;

// A stored path ("邮件/a.pst") under folder.
fs::path Under(const fs::path& folder, const std::string& stored) { return folder / PathFromUtf8(stored); }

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
  std::string LocalSha(const fs::path& file) {
    return Shell("sha256sum < " + ShellQuote(PathToUtf8(file)) + " | cut -c1-64");
  }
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
      {"overwrite", big, [](const fs::path& f) { test::WriteFileBytesAt(f, 12 * MiB, test::PatternBytes(MiB, 7)); }, 3, true},
      {"insert", big,
       [](const fs::path& f) { test::WriteFileBytes(f, "x" + test::ReadFileBytes(f)); }, 2, true},
      {"append", big,
       [](const fs::path& f) { test::WriteFileBytesAt(f, fs::file_size(f), test::PatternBytes(3 * MiB, 8)); }, 5, true},
      {"shrink", big, [](const fs::path& f) { fs::resize_file(f, 20 * MiB + 12345); }, 1, true},
      {"threshold", ChunkedFileThreshold,
       [](const fs::path& f) { test::WriteFileBytesAt(f, fs::file_size(f), "y"); }, 999, true},
      {"emptied", big, [](const fs::path& f) { fs::resize_file(f, 0); }, 0, false},
  };
  // One folder holds them all: each file is a case of its own, two backups cover them.
  auto plan = CheckedPlan("big", "big");
  const fs::path folder = Under(PathFromUtf8(plan->BkupPath), "邮件");
  fs::create_directories(folder);
  std::uint64_t seed = 2026;
  for (const TCase& c : cases) test::WriteFileBytes(folder / (std::string(c.Name) + ".pst"), test::PatternBytes(c.Size, ++seed));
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
  // Plain git sees a folder in step with its backup: nothing deleted, nothing to add; the check
  // finds nothing left out.
  EXPECT_EQ(Git(plan->BkupPath, "status --porcelain"), "");
  const auto report = ReportLines(ReportContent(TWorkRepo(plan->BkupPath)));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_FALSE(report[0].Warning) << report[0].Text;

  // Each file is one file of the backup, marked the same as the folder's, and comes back whole.
  const TBackupFiles files = ReadBackupFiles(TWorkRepo(plan->BkupPath), ServerHead("big"), plan->BkupPath);
  ASSERT_TRUE(files.Read) << files.Output;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = std::find_if(files.Files.begin(), files.Files.end(),
                                   [&](const TBackupFile& f) { return f.Path == "邮件/" + std::string(c.Name) + ".pst"; });
    ASSERT_NE(file, files.Files.end());
    EXPECT_EQ(file->Chunked, c.ChunkedAfter);
    EXPECT_EQ(file->Size, fs::file_size(folder / (std::string(c.Name) + ".pst")));
    EXPECT_EQ(file->State, TFileState::Same);
  }
  const fs::path elsewhere = Root.Path() / "elsewhere";
  fs::create_directories(elsewhere);
  const TRestoreOutcome restored = RestoreFiles(TWorkRepo(plan->BkupPath), files.Files, PathToUtf8(elsewhere), {});
  EXPECT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
  for (const TCase& c : cases) {
    const std::string name = std::string(c.Name) + ".pst";
    EXPECT_EQ(LocalSha(Under(elsewhere, "邮件") / name), LocalSha(folder / name)) << name;
  }

  // A chunk the repository lacks, and chunks that do not make what the manifest says: each fails
  // its file alone, before anything is replaced.
  std::vector<TBackupFile> damaged;
  for (const TBackupFile& file : files.Files)
    if (file.Chunked) damaged.push_back(file);
  ASSERT_GE(damaged.size(), 3u);
  damaged[0].Chunks[1] = std::string(40, '0');
  std::swap(damaged[1].Chunks[0], damaged[1].Chunks[1]);
  const std::string third = LocalSha(Under(elsewhere, damaged[2].Path));
  fs::remove(Under(elsewhere, damaged[2].Path));
  const TRestoreOutcome partly = RestoreFiles(TWorkRepo(plan->BkupPath), damaged, PathToUtf8(elsewhere), {});
  ASSERT_EQ(partly.Failed.size(), 2u);
  EXPECT_NE(partly.Failed[0].second.find("从备份库中读取失败"), std::string::npos) << partly.Failed[0].second;
  EXPECT_NE(partly.Failed[1].second.find("校验值不符"), std::string::npos) << partly.Failed[1].second;
  EXPECT_EQ(LocalSha(Under(elsewhere, damaged[0].Path)), LocalSha(folder / PathFromUtf8(damaged[0].Path).filename()));
  EXPECT_EQ(LocalSha(Under(elsewhere, damaged[2].Path)), third);
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
    EXPECT_FALSE(PathToUtf8(entry.path().filename()).ends_with(".恢复中")) << PathToUtf8(entry.path());
}

TEST_F(BigFileBackupTest, MarkedNamesAnOlderWholeBackupAndAFileThatKeepsChanging) {
  auto plan = CheckedPlan("odd", "odd");
  const fs::path folder = PathFromUtf8(plan->BkupPath);
  // A backup made before big files were chunked: the mailbox whole.
  const std::string oldMail = test::PatternBytes(20 * MiB, 1);
  test::WriteFileBytes(Under(folder, "旧邮件.pst"), oldMail);
  Git(plan->BkupPath, "add -A && git commit -qm 旧的备份");
  ASSERT_EQ(Git(plan->BkupPath, "cat-file -s HEAD:旧邮件.pst"), std::to_string(20 * MiB) + "\n");
  // Names that look like the chunk marks, beside a big file whose tree takes the marked name.
  test::WriteFileBytes(Under(folder, "名单"), test::PatternBytes(17 * MiB, 2));
  test::WriteFileBytes(Under(folder, "名单.lanqi-chunks"), "小文件");
  fs::create_directories(Under(folder, "归档.lanqi-name"));
  test::WriteFileBytes(Under(folder, "归档.lanqi-name/a.txt"), "归档");
  Backup(*plan, "升级后的备份");
  auto log = BackupLog();
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  const auto blobs = ServerBlobs("odd");
  for (const char* stored : {"旧邮件.pst.lanqi-chunks/manifest", "名单.lanqi-chunks/manifest",
                                    "名单.lanqi-chunks.lanqi-name.lanqi-chunks/manifest",
                                    "归档.lanqi-name.lanqi-name/a.txt.lanqi-chunks/manifest"})
    EXPECT_TRUE(blobs.contains(stored)) << stored;
  EXPECT_FALSE(blobs.contains("旧邮件.pst")) << "stored in chunks once, from the first run on";
  ExpectNoBlobAboveThreshold("odd");
  const TPlanBackups backups = ReadPlanBackups(*plan, Check->Server());
  const TBackupHistory& history = backups.History;
  ASSERT_GE(history.Backups.size(), 2u) << history.SourceLine;
  EXPECT_EQ(history.Backups[0].ChangedFiles, 4) << "each chunked file counts once";

  // The older backup gives the mailbox back whole, the newer one every file as it is.
  for (const auto& [commit, expected] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{
           {history.Backups[1].Commit, {"旧邮件.pst"}},
           {history.Backups[0].Commit, {"旧邮件.pst", "名单", "名单.lanqi-chunks", "归档.lanqi-name/a.txt"}}}) {
    const TBackupFiles files = ReadPlanBackupFiles(backups, commit, plan->BkupPath);
    ASSERT_TRUE(files.Read) << files.Output;
    const fs::path into = Root.Path() / ("restored-" + commit);
    fs::create_directories(into);
    const TRestoreOutcome restored = RestoreFiles(TWorkRepo(files.RepoFolder), files.Files, PathToUtf8(into), {});
    ASSERT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
    for (const std::string& path : expected)
      EXPECT_EQ(LocalSha(Under(into, path)), LocalSha(Under(folder, path))) << path;
  }

  // Written to all through the run: the backup keeps its last version, and says so.
  const std::string before = LocalSha(Under(folder, "名单"));
  std::atomic<bool> writing = true;
  std::thread writer([&] {
    for (std::uint64_t i = 0; writing; ++i) {
      test::WriteFileBytesAt(Under(folder, "名单"), (i * 7919 * 4096) % (17 * MiB), "正在写入");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Backup(*plan, "写入中的备份");
  writing = false;
  writer.join();
  log = BackupLog();
  EXPECT_EQ(plan->LastExecResult, erFailed) << Joined(log);
  EXPECT_TRUE(test::Contains(log, "一直在变化（可能正被其他程序写入），这次没有备份它们的新内容：\"名单\"")) << Joined(log);
  EXPECT_EQ(ServerFileSha("odd", "名单"), before);
}

// Sparse: the file takes no room, but every byte of it is read and stored.
TEST_F(BigFileBackupTest, AFileAbove4GiB) {
  auto plan = CheckedPlan("huge", "huge");
  const fs::path file = Under(PathFromUtf8(plan->BkupPath), "磁盘映像.img");
  const std::uint64_t size = 5ULL << 30;
  test::WriteFileBytes(file, "");
  fs::resize_file(file, size);
  for (const std::uint64_t at : {std::uint64_t{0}, size / 2, size - MiB}) test::WriteFileBytesAt(file, at, test::PatternBytes(MiB, at));
  Backup(*plan, "第一次");
  const auto log = BackupLog();
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
  ExpectNoBlobAboveThreshold("huge");
  EXPECT_LT(ChunkIds("huge", "磁盘映像.img").size(), 20u) << "its empty stretches are one chunk stored once";
  EXPECT_EQ(ServerFileSha("huge", "磁盘映像.img"), LocalSha(file));
}

}  // namespace
}  // namespace lanqi
