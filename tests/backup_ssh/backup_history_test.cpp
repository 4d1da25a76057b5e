// The backups of a plan as the history reads them from the server through this computer's store
// and, without the server, from what the store and the work folder's repository hold; reading
// them changes nothing of the repository or the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <regex>

#include "backup/protocol/shell_quote.h"
#include "backup/restore/backup_files.h"
#include "backup/restore/backup_history.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
#include "backup/restore/store_packs.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

class BackupHistoryTest : public BackupServerTest {
 protected:
  // What reading a backup must leave as it was: the repository, the server, the working files.
  std::string RepositoryState(const std::string& folder, const std::string& user) {
    // The porcelain status lists uncommitted and untracked files, so a read that staged, wrote or
    // deleted a working file gives a different string. Take it before the read and compare it
    // afterwards.
    return RefsIndexAndServer(folder, user) + Git(folder, "status --porcelain");
  }
};

TEST_F(BackupHistoryTest, FromTheServerNewestFirstAndFromTheLocalRepositoryWithoutIt) {
  auto plan = CheckedPlan("wu", "wu的工作文件");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/a.txt", "a");
  test::WriteFileBytes(folder + "/b.txt", "b");
  Backup(*plan, "人工备份");
  test::WriteFileBytes(folder + "/a.txt", "a2");
  fs::remove(PathFromUtf8(folder + "/b.txt"));
  // One rewritten file and one deleted file make this backup count two changed files; a deletion
  // counts like an edit.
  Backup(*plan, "桌面守卫自动执行的备份");
  fs::create_directories(PathFromUtf8(folder + "/子目录"));
  test::WriteFileBytes(folder + "/子目录/c.txt", "c");
  Backup(*plan, "人工备份");
  // Left uncommitted on purpose: it gives the status something to show, so a read that added or
  // committed files would change it. It also becomes the single change of the offline backup
  // further down.
  test::WriteFileBytes(folder + "/d.txt", "not backed up yet");
  const std::string before = RepositoryState(folder, "wu");

  const TPlanBackups backups = ReadPlanBackups(*plan, Check->Server());
  const TBackupHistory& history = backups.History;
  EXPECT_EQ(history.Source, THistorySource::Server) << history.SourceLine;
  EXPECT_EQ(backups.RepoFolder, folder);
  ASSERT_EQ(static_cast<int>(history.Backups.size()), ServerCommitCount("wu"));
  // Three backups made here and the commit that checking the plan made before them.
  ASSERT_GE(history.Backups.size(), 4u);
  // Newest first: c.txt alone gives 1, a.txt changed with b.txt deleted gives 2, and a.txt with
  // b.txt added gives 2. The check's own commit, older than these, is not compared.
  const std::pair<std::string, int> newest[] = {{"人工备份", 1}, {"桌面守卫自动执行的备份", 2}, {"人工备份", 2}};
  for (std::size_t i = 0; i < std::size(newest); ++i) {
    EXPECT_EQ(history.Backups[i].Message, newest[i].first) << i;
    EXPECT_EQ(history.Backups[i].ChangedFiles, newest[i].second) << i;
  }
  EXPECT_EQ(history.Backups.front().Commit, ServerHead("wu"));
  for (std::size_t i = 0; i < history.Backups.size(); ++i) {
    EXPECT_TRUE(std::regex_match(history.Backups[i].Time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << history.Backups[i].Time;
    if (i > 0) {
      // Times are fixed-width with the year first, so comparing them as strings compares them in
      // time. Equal times are allowed because several backups can fall within one second.
      EXPECT_GE(history.Backups[i - 1].Time, history.Backups[i].Time);
    }
  }
  EXPECT_EQ(RepositoryState(folder, "wu"), before);

  // The server away, a backup stays local: the history holds what the server had and it.
  fs::rename(ServerPath() / "wu.git", ServerPath() / "wu.away");
  // With its repository renamed the server cannot take the push, so this commit exists only in the
  // work folder's repository.
  Backup(*plan, "人工备份");
  const TBackupHistory local = ReadPlanBackups(*plan, Check->Server()).History;
  EXPECT_EQ(local.Source, THistorySource::LocalRepository);
  EXPECT_EQ(local.SourceLine.rfind("无法从服务器读取备份记录（", 0), 0u) << local.SourceLine;
  ASSERT_EQ(local.Backups.size(), history.Backups.size() + 1) << local.SourceLine;
  EXPECT_EQ(local.Backups.front().Message, "人工备份");
  EXPECT_EQ(local.Backups.front().ChangedFiles, 1);
  // The waiting backup sits on top, which moves the server's newest one from index 0 to index 1.
  EXPECT_EQ(local.Backups[1].Commit, history.Backups.front().Commit);

  // The folder's repository unreadable (a setting of the user's that git refuses): the list is
  // what the server had, and says what it leaves out.
  Git(folder, "config log.date garbage");
  const TBackupHistory unread = ReadPlanBackups(*plan, Check->Server()).History;
  // The server is still away here, so the list comes from the store alone and is one shorter than
  // the local list above: the waiting backup is missing from it.
  EXPECT_EQ(unread.Backups.size(), history.Backups.size()) << unread.SourceLine;
  EXPECT_NE(unread.SourceLine.find("；未能列出本地备份库中尚未推送到服务器的备份（读取备份记录失败："), std::string::npos)
      << unread.SourceLine;
}

TEST_F(BackupHistoryTest, AStoreOfManyFetchesIsJoinedIntoOnePackAndListsAndRestoresAsBefore) {
  auto plan = CheckedPlan("qian", "qian");
  test::WriteFileBytes(plan->BkupPath + "/a.txt", "第一天");
  Backup(*plan, "人工备份");
  test::WriteFileBytes(plan->BkupPath + "/a.txt", "第二天");
  Backup(*plan, "人工备份");
  const TPlanBackups before = ReadPlanBackups(*plan, Check->Server());
  ASSERT_EQ(before.History.Source, THistorySource::Server) << before.History.SourceLine;
  // As many packs as a month of listings leaves, each of its own objects.
  const std::string store = before.StoreFolder;
  // Each round writes a blob holding the round's number and feeds its id to pack-objects, which
  // makes a pack of that one object. Different contents give different pack names; equal ones
  // would overwrite each other and the count would fall short.
  Shell("cd " + ShellQuote(store) + " && for i in $(seq 1 " + std::to_string(StorePacksJoined) +
        "); do printf \"$i\" | git hash-object -w --stdin | git pack-objects -q objects/pack/pack >/dev/null; done");
  // Counts only the .pack files, since git keeps an index file beside each of them.
  const auto packs = [&] { return std::stoi(Shell("ls " + ShellQuote(store + "/objects/pack") + " | grep -c '[.]pack$'")); };
  // The loop added exactly StorePacksJoined packs, so a strictly greater count shows that the
  // store already had a pack of its own from the first listing.
  ASSERT_GT(packs(), StorePacksJoined);

  const TPlanBackups after = ReadPlanBackups(*plan, Check->Server());
  // Reading the history is what joins the packs; nothing else touched the store between the two
  // counts.
  EXPECT_EQ(packs(), 1);
  ASSERT_EQ(after.History.Backups.size(), before.History.Backups.size());
  // The second listing counts nothing again: the counts it kept are the first one's.
  for (std::size_t i = 0; i < after.History.Backups.size(); ++i) {
    EXPECT_EQ(after.History.Backups[i].Commit, before.History.Backups[i].Commit) << i;
    EXPECT_EQ(after.History.Backups[i].ChangedFiles, before.History.Backups[i].ChangedFiles) << i;
  }
  EXPECT_EQ(before.History.Backups[0].ChangedFiles, 1);
  // Index 0 is the backup of the second day, index 1 that of the first. Taking the older one shows
  // that objects only past commits refer to survive the joining.
  const TBackupRecord& first = after.History.Backups[1];
  // The repository is the store, not the work folder's own, so both the file list and the restored
  // bytes have to come out of the joined pack.
  const TBackupFiles files = ReadBackupFiles(TWorkRepo(store), first.Commit, plan->BkupPath);
  ASSERT_TRUE(files.Read) << files.Output;
  const fs::path into = Root.Path() / "restored";
  // An empty destination makes the restore write the file; in the plan's folder a.txt now holds
  // the second day's text.
  fs::create_directories(into);
  const TRestoreOutcome restored = RestoreFiles(TWorkRepo(store), FilesUnder(files.Files, {"a.txt"}), PathToUtf8(into), {});
  ASSERT_TRUE(restored.Succeeded()) << (restored.Failed.empty() ? "" : restored.Failed[0].second);
  EXPECT_EQ(test::ReadFileBytes(into / "a.txt"), "第一天");
}

TEST_F(BackupHistoryTest, TheFilesOfABackupMarkedAgainstTheFolderNow) {
  auto plan = CheckedPlan("zheng", "zheng");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/a.txt", "a");
  test::WriteFileBytes(folder + "/b.txt", "bb");
  test::WriteFileBytes(folder + "/run.sh", "#!/bin/sh\n");
  fs::permissions(PathFromUtf8(folder + "/run.sh"), fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(PathFromUtf8(folder + "/子目录"));
  test::WriteFileBytes(folder + "/子目录/c d.txt", "c");
  Backup(*plan, "人工备份");
  test::WriteFileBytes(folder + "/a.txt", "A");  // same size, other bytes
  // Here the size differs as well, from two bytes to one. The size expected below is still 2,
  // because a record gives the size in the backup and not that of the file now.
  test::WriteFileBytes(folder + "/b.txt", "b");
  fs::remove_all(PathFromUtf8(folder + "/子目录"));
  const std::string before = RepositoryState(folder, "zheng");

  // The server's head can be looked up in the work folder's repository because the backup was
  // pushed from there, so both hold the same commit.
  const TBackupFiles backup = ReadBackupFiles(TWorkRepo(folder), ServerHead("zheng"), folder);
  ASSERT_TRUE(backup.Read) << backup.Output;
  // The map points into backup.Files, which must stay alive and unchanged while the map is used.
  std::map<std::string, const TBackupFile*> byPath;
  for (const auto& file : backup.Files) byPath[file.Path] = &file;
  // Path, state, size in the backup and executable flag. The script line with its newline is 10
  // bytes; its flag is expected only where the file system keeps executable modes.
  const std::tuple<std::string, TFileState, std::uint64_t, bool> expected[] = {
      {"a.txt", TFileState::Changed, 1, false},
      {"b.txt", TFileState::Changed, 2, false},
      {"run.sh", TFileState::Same, 10, test::FilesHaveExecutableModes},
      {"子目录/c d.txt", TFileState::Missing, 1, false},
  };
  for (const auto& [path, state, size, executable] : expected) {
    ASSERT_TRUE(byPath.count(path)) << path;
    EXPECT_EQ(byPath[path]->State, state) << path;
    EXPECT_EQ(byPath[path]->Size, size) << path;
    EXPECT_EQ(byPath[path]->Executable, executable) << path;
  }
  // Paths with a slash are passed over because the file in the deleted subfolder is Missing, and
  // a.txt and b.txt because they were changed.
  for (const auto& file : backup.Files)
    if (file.Path.find('/') == std::string::npos && file.Path != "a.txt" && file.Path != "b.txt") {
      EXPECT_EQ(file.State, TFileState::Same) << file.Path;  // the folder's own files, untouched
    }
  EXPECT_EQ(RepositoryState(folder, "zheng"), before);
}

}  // namespace
}  // namespace lanqi
