// Getting files of a backup back, against the test server's repositories: bytes exactly as
// stored, nothing current lost, nothing of the repository or the server changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "backup/restore/backup_history.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/env_guard.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

class BackupRestoreTest : public BackupServerTest {
 protected:
  // The files of the newest backup on the server.
  std::vector<TBackupFile> NewestFiles(const std::string& folder, const std::string& user) {
    const TBackupFiles backup = ReadBackupFiles(TWorkRepo(folder), ServerHead(user), folder);
    EXPECT_TRUE(backup.Read) << backup.Output;
    return backup.Files;
  }
  // Files whose name says that a restore left them half-written.
  static int PartialFiles(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      count += PathToUtf8(entry.path().filename()).ends_with(".恢复中");
    return count;
  }
};

// Carriage returns make any line-end conversion between the repository and the folder visible as
// changed bytes.
const std::string CrLfText = "第一行\r\n第二行\r\n";

TEST_F(BackupRestoreTest, WhatIsMissingThenAChangedFileKeptAsideThenEverythingElsewhere) {
  auto plan = CheckedPlan("qian", "qian");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/报告.txt", CrLfText);
  test::WriteFileBytes(folder + "/run.sh", "#!/bin/sh\n");
  if (test::FilesHaveExecutableModes) fs::permissions(folder + "/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(PathFromUtf8(folder + "/子目录"));
  test::WriteFileBytes(folder + "/子目录/b.txt", "b");
  Backup(*plan, "人工备份");
  // Since then: the report rewritten, the folder deleted; and a git that converts line ends.
  test::WriteFileBytes(folder + "/报告.txt", "今天的版本");
  fs::remove_all(PathFromUtf8(folder + "/子目录"));
  test::WriteFileBytes(Home() / ".gitconfig", test::ReadFileBytes(Home() / ".gitconfig") + "[core]\n\tautocrlf = true\n");
  const std::string before = RefsIndexAndServer(folder, "qian");
  const auto files = NewestFiles(folder, "qian");

  // What is missing comes back, nothing else is touched.
  TRestoreOutcome missing = RestoreFiles(TWorkRepo(folder), MissingFiles(files), folder, {});
  EXPECT_TRUE(missing.Succeeded());
  EXPECT_EQ(missing.Written, std::vector<std::string>{test::InFolder(folder, "子目录/b.txt")});
  EXPECT_EQ(test::ReadFileBytes(folder + "/子目录/b.txt"), "b");
  EXPECT_EQ(test::ReadFileBytes(folder + "/报告.txt"), "今天的版本");

  // The report from the backup: today's version is kept beside it, byte for byte.
  TRestoreOutcome report = RestoreFiles(TWorkRepo(folder), FilesUnder(files, {"报告.txt"}), folder, {});
  EXPECT_TRUE(report.Succeeded());
  EXPECT_EQ(test::ReadFileBytes(folder + "/报告.txt"), CrLfText);
  ASSERT_EQ(report.KeptAside.size(), 1u);
  EXPECT_EQ(report.KeptAside[0].first, test::InFolder(folder, "报告.txt"));
  const std::string aside = report.KeptAside[0].second;
  EXPECT_EQ(aside.rfind(test::InFolder(folder, "报告 (恢复前 "), 0), 0u) << aside;
  EXPECT_TRUE(aside.ends_with(").txt")) << aside;
  EXPECT_EQ(test::ReadFileBytes(aside), "今天的版本");
  // Again: the file holds the stored bytes already, nothing more is kept aside.
  report = RestoreFiles(TWorkRepo(folder), FilesUnder(files, {"报告.txt"}), folder, {});
  EXPECT_EQ(report.Unchanged, 1u);
  EXPECT_TRUE(report.KeptAside.empty());

  // Everything into another folder: the same bytes, the program still runs.
  const std::string elsewhere = PathToUtf8(Root.Path() / PathFromUtf8("恢复到这里"));
  fs::create_directories(PathFromUtf8(elsewhere));
  const TRestoreOutcome all = RestoreFiles(TWorkRepo(folder), files, elsewhere, {});
  EXPECT_TRUE(all.Succeeded());
  EXPECT_EQ(all.Written.size(), files.size());
  EXPECT_EQ(test::ReadFileBytes(elsewhere + "/报告.txt"), CrLfText);
  EXPECT_EQ(test::ReadFileBytes(elsewhere + "/子目录/b.txt"), "b");
  if (test::FilesHaveExecutableModes) {
    EXPECT_NE(fs::status(elsewhere + "/run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(elsewhere + "/子目录/b.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  }

  EXPECT_EQ(RefsIndexAndServer(folder, "qian"), before);
  EXPECT_EQ(PartialFiles(PathFromUtf8(folder)) + PartialFiles(PathFromUtf8(elsewhere)), 0);
}

TEST_F(BackupRestoreTest, PathsThatWouldLeaveTheFolderAMissingBlobAndACancelledRestore) {
  // True means allowed. 子目录/../../a.txt goes down one level and up two, so it ends outside the
  // folder; a//b.txt and 子目录/ contain an empty part.
  const std::pair<std::string, bool> paths[] = {
      {"a.txt", true}, {"子目录/a b.txt", true}, {"../a.txt", false}, {"子目录/../../a.txt", false},
      {"/etc/passwd", false}, {"", false}, {"a//b.txt", false}, {"子目录/", false},
  };
  for (const auto& [path, allowed] : paths) EXPECT_EQ(StoredPathProblem(path).empty(), allowed) << path;

  auto plan = CheckedPlan("sun", "sun");
  const std::string folder = plan->BkupPath;
  // Each file holds its own name, so the three have different contents and different blobs.
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) test::WriteFileBytes(folder + "/" + name, name);
  fs::create_directories(folder + "/链接");
  test::WriteFileBytes(folder + "/链接/x.txt", "x");
  Backup(*plan, "人工备份");
  const auto files = NewestFiles(folder, "sun");

  // Where the backup has a folder, the destination has a link to elsewhere: not followed.
  const fs::path elsewhere = Root.Path() / "elsewhere", outside = Root.Path() / "outside";
  fs::create_directories(elsewhere);
  fs::create_directories(outside);
  // In the backup 链接 is a real folder containing x.txt. Writing through this link would put that
  // file into outside, which is why outside must still be empty afterwards.
  fs::create_directory_symlink(outside, elsewhere / "链接");
  const TRestoreOutcome linked = RestoreFiles(TWorkRepo(folder), FilesUnder(files, {"链接"}), elsewhere.string(), {});
  ASSERT_EQ(linked.Failed.size(), 1u);
  EXPECT_NE(linked.Failed[0].second.find("是链接"), std::string::npos) << linked.Failed[0].second;
  EXPECT_TRUE(fs::is_empty(outside));

  // A blob the repository does not hold fails alone; the files beside it are written.
  std::vector<TBackupFile> damaged = FilesUnder(files, {"1.txt", "2.txt", "3.txt"});
  // The right length for an object id, but no such object is stored. The middle entry is chosen so
  // that one good file comes before the failure and one after it: both must be written.
  damaged[1].Blob = std::string(40, '0');
  const fs::path partly = Root.Path() / "partly";
  fs::create_directories(partly);
  const TRestoreOutcome some = RestoreFiles(TWorkRepo(folder), damaged, partly.string(), {});
  ASSERT_EQ(some.Failed.size(), 1u);
  EXPECT_EQ(some.Failed[0].first, damaged[1].Path);
  EXPECT_NE(some.Failed[0].second.find("从备份库中读取失败"), std::string::npos) << some.Failed[0].second;
  EXPECT_EQ(some.Written.size(), 2u);
  EXPECT_FALSE(fs::exists(partly / damaged[1].Path));
  EXPECT_EQ(PartialFiles(partly), 0);

  // Cancelled after the first file: it is whole, the rest not begun.
  const fs::path cancelled = Root.Path() / "cancelled";
  fs::create_directories(cancelled);
  // The callback's false stops the restore: with 0 files done, 0 < 1 lets it go on; with 1 done, 1
  // < 1 is false.
  const TRestoreOutcome outcome = RestoreFiles(TWorkRepo(folder), files, cancelled.string(),
                                               [](const TRestoreStep& step) { return step.FilesDone < 1; });
  EXPECT_TRUE(outcome.Cancelled);
  ASSERT_EQ(outcome.Written.size(), 1u);
  // Which file comes first is left open. Cutting the destination's path off the front leaves the
  // relative part with its slash, which is then appended to the source folder.
  EXPECT_EQ(test::ReadFileBytes(outcome.Written[0]), test::ReadFileBytes(folder + outcome.Written[0].substr(cancelled.string().size())));
  EXPECT_EQ(PartialFiles(cancelled), 0);
}

// What lies in the restore's way never leads it elsewhere: a link under the partial file's name
// (to a file outside) is removed, never written through; a name that fills the system's limit
// is restored and kept aside; the backup's links come back as links.
TEST_F(BackupRestoreTest, ALinkInTheWayALongNameAndTheBackupsOwnLinks) {
  auto plan = CheckedPlan("zheng", "zheng");
  const std::string folder = plan->BkupPath;
  std::string longName;
  for (int i = 0; i < 82; ++i) longName += "长";
  longName += ".txt";  // 250 bytes: the partial and the kept-aside names would pass the limit of 255
  test::WriteFileBytes(folder + "/报告.txt", "备份的版本");
  test::WriteFileBytes(folder + "/" + longName, "长名字");
  fs::create_symlink("报告.txt", PathFromUtf8(folder + "/快捷"));
  fs::create_directory_symlink("/etc", PathFromUtf8(folder + "/外链"));
  Backup(*plan, "人工备份");
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());

  const fs::path outside = Root.Path() / "outside.txt";
  test::WriteFileBytes(outside, "别人的文件");
  test::WriteFileBytes(folder + "/报告.txt", "今天的版本");
  test::WriteFileBytes(folder + "/" + longName, "今天的长名字");
  fs::remove(PathFromUtf8(folder + "/快捷"));
  fs::remove(PathFromUtf8(folder + "/外链"));
  fs::create_symlink(outside, PathFromUtf8(folder + "/报告.txt.恢复中"));
  const auto files = NewestFiles(folder, "zheng");
  const TRestoreOutcome outcome = RestoreFiles(TWorkRepo(folder), files, folder, {});
  EXPECT_TRUE(outcome.Succeeded()) << (outcome.Failed.empty() ? "" : outcome.Failed[0].second);
  EXPECT_EQ(test::ReadFileBytes(outside), "别人的文件");
  EXPECT_EQ(test::ReadFileBytes(folder + "/报告.txt"), "备份的版本");
  EXPECT_EQ(test::ReadFileBytes(folder + "/" + longName), "长名字");
  EXPECT_EQ(outcome.KeptAside.size(), 2u);
  for (const auto& [file, aside] : outcome.KeptAside) EXPECT_LE(PathFromUtf8(aside).filename().string().size(), 255u) << aside;
  EXPECT_TRUE(fs::is_symlink(PathFromUtf8(folder + "/快捷")));
  EXPECT_EQ(fs::read_symlink(PathFromUtf8(folder + "/快捷")), "报告.txt");
  EXPECT_EQ(fs::read_symlink(PathFromUtf8(folder + "/外链")), "/etc");
  EXPECT_EQ(PartialFiles(PathFromUtf8(folder)), 0);

  // Again: every file and link is in place already.
  const TRestoreOutcome again = RestoreFiles(TWorkRepo(folder), NewestFiles(folder, "zheng"), folder, {});
  EXPECT_TRUE(again.Succeeded());
  EXPECT_EQ(again.Unchanged, files.size());
  EXPECT_TRUE(again.KeptAside.empty());
}

// Every git the restore starts itself goes through a wrapper that records it.
TEST_F(BackupRestoreTest, TwoThousandFilesComeThroughOneGit) {
  const fs::path folder = Root.Path() / "多文件";
  for (int i = 0; i < 20; ++i) fs::create_directories(folder / ("目录" + std::to_string(i)));
  // Spread evenly, 100 files to a folder. File 1987 goes to folder 7, since 1987 = 99 * 20 + 7;
  // the spot check after the restore relies on this.
  for (int i = 0; i < 2000; ++i) test::WriteFileBytes(folder / ("目录" + std::to_string(i % 20)) / ("文件" + std::to_string(i)), std::to_string(i));
  Git(folder.string(), "init -q && git add -A && git commit -qm 备份");
  const TBackupFiles backup = ReadBackupFiles(TWorkRepo(folder.string()), "HEAD", folder.string());
  ASSERT_TRUE(backup.Read) << backup.Output;
  ASSERT_EQ(backup.Files.size(), 2000u);

  const fs::path wrapper = Root.Path() / "wrapper" / "bin", record = Root.Path() / "started.txt";
  fs::create_directories(wrapper);
  // Writes its arguments as one line, then hands them on unchanged. The absolute path matters: a
  // plain git would be looked up in PATH and find this wrapper again.
  test::WriteFileBytes(wrapper / "git", "#!/bin/sh\necho \"$*\" >> '" + record.string() + "'\nexec /usr/bin/git \"$@\"\n");
  fs::permissions(wrapper / "git", fs::perms::owner_all);
  fs::create_symlink("/usr/bin/bash", wrapper / "bash");
  // Changed only now, so the git calls that built and listed the repository are not in the record.
  const test::TEnvGuard path("PATH", wrapper.string() + ":" + test::RequiredEnv("PATH"));
  const fs::path into = Root.Path() / "恢复";
  fs::create_directories(into);
  const TRestoreOutcome outcome = RestoreFiles(TWorkRepo(folder.string()), backup.Files, into.string(), {});
  EXPECT_TRUE(outcome.Succeeded());
  EXPECT_EQ(outcome.Written.size(), 2000u);
  EXPECT_EQ(test::ReadFileBytes(into / "目录7" / "文件1987"), "1987");
  std::istringstream started(test::ReadFileBytes(record));
  int gits = 0, batches = 0;
  // One line is one started git; the loop header counts them all and the body counts those that
  // read blobs in a batch.
  for (std::string line; std::getline(started, line); ++gits) batches += line.find("cat-file --batch") != std::string::npos;
  EXPECT_EQ(batches, 1);
  // Leaves room for a few helper calls, while one git per file would give about 2000.
  EXPECT_LE(gits, 3) << test::ReadFileBytes(record);
}

TEST_F(BackupRestoreTest, ANewComputerGetsAnOlderBackupFromTheServerAlone) {
  auto plan = CheckedPlan("li", "li");
  test::WriteFileBytes(plan->BkupPath + "/a.txt", "yesterday");
  Backup(*plan, "人工备份");
  test::WriteFileBytes(plan->BkupPath + "/a.txt", "today");
  test::WriteFileBytes(plan->BkupPath + "/b.txt", "b");
  Backup(*plan, "桌面守卫自动执行的备份");
  const std::string serverHead = ServerHead("li");
  // The disk is gone; this computer has only the server.
  fs::remove_all(plan->BkupPath);
  const std::string store = (Root.Path() / "store" / "li.git").string();
  std::string output;
  ASSERT_TRUE(OpenBackupStore(store, "li", Check->Server().RemoteUrl("li"), output)) << output;
  const TWorkRepo repo(store);
  const TBackupHistory history = ReadBackupHistory(repo);
  EXPECT_EQ(history.Source, THistorySource::Server) << history.SourceLine;
  ASSERT_GE(history.Backups.size(), 2u);
  EXPECT_EQ(history.Backups[1].Message, "人工备份");

  const TBackupFiles older = ReadBackupFiles(repo, history.Backups[1].Commit, plan->BkupPath);
  ASSERT_TRUE(older.Read) << older.Output;
  for (const auto& file : older.Files) EXPECT_EQ(file.State, TFileState::Missing) << file.Path;
  const fs::path empty = Root.Path() / "新电脑上的文件夹";
  fs::create_directories(empty);
  EXPECT_TRUE(RestoreFiles(repo, older.Files, empty.string(), {}).Succeeded());
  EXPECT_EQ(test::ReadFileBytes(empty / "a.txt"), "yesterday");
  EXPECT_FALSE(fs::exists(empty / "b.txt"));
  EXPECT_EQ(ServerHead("li"), serverHead);

  // Without the server the store still has what it fetched.
  fs::rename(ServerPath() / "li.git", ServerPath() / "li.away");
  const TBackupHistory offline = ReadBackupHistory(repo);
  EXPECT_EQ(offline.Source, THistorySource::LocalRepository);
  EXPECT_EQ(offline.Backups.size(), history.Backups.size());
}

}  // namespace
}  // namespace lanqi
