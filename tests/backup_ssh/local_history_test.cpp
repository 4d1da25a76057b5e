// What the work folder's repository keeps once its backups are on the server: the newest backup
// whole and every backup not pushed yet; older backups come back from the server, through this
// computer's store, fetching only what the restore needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "backup/restore/backup_files.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/pattern_bytes.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
using test::Joined;
namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1024 * 1024;

class LocalHistoryTest : public BackupServerTest {
 protected:
  // A backup run made on the given day, as the clock of that day would date it.
  void BackupOn(TBkupPlan& plan, int day) {
    const std::string date = "2031-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T10:00:00";
    const test::TBackupDate dated(date);
    Backup(plan, "桌面守卫自动执行的备份");
  }

  // The bytes of the files below a folder, its repository left out.
  static std::uint64_t FilesBytes(const fs::path& folder, bool withoutRepository) {
    std::uint64_t bytes = 0;
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
      if (withoutRepository && entry->path().filename() == ".git") {
        entry.disable_recursion_pending();
        continue;
      }
      if (entry->is_regular_file()) bytes += entry->file_size();
    }
    return bytes;
  }

  // The commits of the folder's repository, of every ref.
  int LocalCommitCount(const std::string& folder) { return std::stoi(Git(folder, "rev-list --count --all")); }
};

TEST_F(LocalHistoryTest, TheFolderKeepsTheNewestBackupAndAnOldOneComesBackFromTheServerAlone) {
  auto plan = CheckedPlan("he", "he");
  const fs::path folder = PathFromUtf8(plan->BkupPath);
  const fs::path mailbox = folder / PathFromUtf8("邮件.pst");
  test::WriteFileBytes(mailbox, test::PatternBytes(40 * MiB, 1));
  for (int i = 0; i < 30; ++i) test::WriteFileBytes(folder / PathFromUtf8("文档" + std::to_string(i) + ".docx"), test::PatternBytes(4096, 10 + i));
  std::map<int, std::pair<std::string, std::string>> asOfDay;  // a.txt and the mailbox
  for (int day = 1; day <= 6; ++day) {
    test::WriteFileBytes(folder / "a.txt", "第" + std::to_string(day) + "天");
    // A tenth of the mailbox rewritten, at a place of the day's own.
    if (day > 1) test::WriteFileBytesAt(mailbox, (day * 7 % 10) * 4 * MiB, test::PatternBytes(4 * MiB, 100 + day));
    fs::remove(folder / PathFromUtf8("文档" + std::to_string(day) + ".docx"));
    test::WriteFileBytes(folder / PathFromUtf8("新文档" + std::to_string(day) + ".docx"), test::PatternBytes(4096, 50 + day));
    BackupOn(*plan, day);
    const auto log = BackupLog();
    ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
    EXPECT_FALSE(test::Contains(log, "整理本地备份库失败")) << Joined(log);
    asOfDay[day] = {test::ReadFileBytes(folder / "a.txt"), test::ReadFileBytes(mailbox)};
  }
  const std::string newest = ServerHead("he");
  ASSERT_GE(ServerCommitCount("he"), 6);
  EXPECT_EQ(LocalHead(*plan), newest);

  // The folder's repository: the newest backup alone, whole, and plain git agrees with it.
  const std::string local = plan->BkupPath;
  EXPECT_EQ(Git(local, "rev-list --count " + std::string(BackupBranchRef)), "1\n");
  EXPECT_EQ(Git(local, "status --porcelain"), "");
  EXPECT_EQ(Git(local, "fsck --no-progress >/dev/null 2>&1 && echo whole"), "whole\n");
  // The chunks loose, each day's pack they were written in gone once it was on the server.
  EXPECT_EQ(Git(local, "count-objects -v | grep '^packs:'"), "packs: 0\n");
  const std::string firstA = ServerGit("he", "rev-parse " + newest + "~5:a.txt").substr(0, 40);
  EXPECT_EQ(Git(local, "cat-file -e " + firstA + " 2>/dev/null || echo gone"), "gone\n");
  const std::uint64_t folderBytes = FilesBytes(folder, true), repoBytes = FilesBytes(folder / ".git", false);
  EXPECT_LE(repoBytes, folderBytes + folderBytes / 10) << "folder " << folderBytes << ", repository " << repoBytes;

  // Day 1 back from the server: its a.txt and its mailbox, byte for byte.
  const TPlanBackups backups = ReadPlanBackups(*plan, Check->Server());
  ASSERT_EQ(static_cast<int>(backups.History.Backups.size()), ServerCommitCount("he")) << backups.History.SourceLine;
  const TBackupRecord* dayOne = BackupAt(backups.History.Backups, "2031-03-01 23:00:00");
  ASSERT_TRUE(dayOne);
  const TBackupFiles files = ReadPlanBackupFiles(backups, dayOne->Commit, plan->BkupPath);
  ASSERT_TRUE(files.Read) << files.Output;
  EXPECT_EQ(files.RepoFolder, backups.StoreFolder);
  const fs::path into = Root.Path() / PathFromUtf8("第一天");
  fs::create_directories(into);
  const TRestoreOutcome restored =
      RestoreFiles(TWorkRepo(files.RepoFolder), FilesUnder(files.Files, {"a.txt"}), PathToUtf8(into), {});
  ASSERT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
  EXPECT_EQ(test::ReadFileBytes(into / "a.txt"), asOfDay[1].first);
  if (Restricted) {
    // A partial copy: the mailbox of day 1 was not asked for, so none of its chunks came.
    const std::string objects = Git(backups.StoreFolder, "rev-list --objects --missing=print --no-walk " + dayOne->Commit);
    EXPECT_NE(objects.find("\n?"), std::string::npos) << objects;
  }
  const TRestoreOutcome mail =
      RestoreFiles(TWorkRepo(files.RepoFolder), FilesUnder(files.Files, {"邮件.pst"}), PathToUtf8(into), {});
  ASSERT_TRUE(mail.Succeeded()) << (mail.Failed.empty() ? "" : mail.Failed[0].second);
  EXPECT_TRUE(test::ReadFileBytes(into / PathFromUtf8("邮件.pst")) == asOfDay[1].second);
  EXPECT_EQ(ServerHead("he"), newest);
}

TEST_F(LocalHistoryTest, ABackupWhosePushFailedStaysUntilItIsOnTheServer) {
  auto plan = CheckedPlan("lu", "lu");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/a.txt", "第一天");
  BackupOn(*plan, 1);
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(BackupLog());
  fs::rename(ServerPath() / "lu.git", ServerPath() / "lu.away");
  test::WriteFileBytes(folder + "/b.txt", "没能推送的");
  const std::string mailbox = test::PatternBytes(20 * MiB, 2);
  test::WriteFileBytes(folder + "/邮件.pst", mailbox);
  BackupOn(*plan, 2);
  ASSERT_EQ(plan->LastExecResult, erFailed);
  test::WriteFileBytes(folder + "/b.txt", "又一次没能推送的");
  BackupOn(*plan, 3);
  ASSERT_EQ(plan->LastExecResult, erFailed);
  BackupLog();
  // Both waiting backups whole, with the one on the server they start from.
  EXPECT_EQ(Git(folder, "show " + std::string(BackupBranchRef) + "~1:b.txt"), "没能推送的");
  EXPECT_EQ(Git(folder, "rev-list --count " + std::string(BackupBranchRef)), "3\n");
  EXPECT_EQ(Git(folder, "fsck --no-progress >/dev/null 2>&1 && echo whole"), "whole\n");

  fs::rename(ServerPath() / "lu.away", ServerPath() / "lu.git");
  test::WriteFileBytes(folder + "/c.txt", "c");
  BackupOn(*plan, 4);
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << Joined(BackupLog());
  const std::string head = ServerHead("lu");
  EXPECT_EQ(head, LocalHead(*plan));
  EXPECT_EQ(ServerGit("lu", "show " + head + "~2:b.txt"), "没能推送的");
  EXPECT_EQ(ServerGit("lu", "show " + head + "~1:b.txt"), "又一次没能推送的");
  EXPECT_EQ(ServerGit("lu", "show " + head + ":c.txt"), "c");
  // The chunks of the waiting backup's mailbox reached the server whole.
  const TWorkRepo server(PathToUtf8(ServerPath() / "lu.git"));
  const TBackupFiles files = ReadBackupFiles(server, head, folder);
  ASSERT_TRUE(files.Read) << files.Output;
  const fs::path into = Root.Path() / "restored";
  fs::create_directories(into);
  const TRestoreOutcome restored = RestoreFiles(server, FilesUnder(files.Files, {"邮件.pst"}), PathToUtf8(into), {});
  ASSERT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
  EXPECT_TRUE(test::ReadFileBytes(into / PathFromUtf8("邮件.pst")) == mailbox);
  EXPECT_EQ(Git(folder, "count-objects -v | grep '^packs:'"), "packs: 0\n");
  EXPECT_EQ(Git(folder, "fsck --no-progress >/dev/null 2>&1 && echo whole"), "whole\n");
  EXPECT_EQ(Git(folder, "rev-list --count " + std::string(BackupBranchRef)), "1\n");
  EXPECT_EQ(Git(folder, "status --porcelain"), "");
}

}  // namespace
}  // namespace lanqi
