// Listing and restoring a plan's backups from the command line, against the test server: what
// each option restores, checked on disk, and the exit codes of failures and wrong arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "backup/cli/backup_command.h"
#include "backup/restore/plan_restore.h"
#include "core/utf8_path.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

struct TCommandRun {
  // Starts at -1, so a result that was not filled in cannot pass for the success code 0.
  int Code = -1;
  std::string Out, Err;
};

class BackupCommandTest : public BackupServerTest {
 protected:
  // zhou's plan with three backups at fixed times: a.txt "v1"; "v2" and 子目录/b.txt; "v3".
  void SetUp() override {
    BackupServerTest::SetUp();
    auto plan = [&] {
      // Commits made while the plan is first checked are dated an hour before the first backup, so
      // they sort below the three that the tests count on.
      test::TEnvGuard date("GIT_COMMITTER_DATE", "2030-01-01T09:00:00");
      return CheckedPlan("zhou", "zhou的文件");
    }();
    // The path is copied now because the plan itself is moved away further down.
    Folder = plan->BkupPath;
    const std::pair<const char*, const char*> backups[] = {
        {"2030-01-01T10:00:00", "v1"}, {"2030-01-02T10:00:00", "v2"}, {"2030-01-03T10:00:00", "v3"}};
    for (const auto& [time, content] : backups) {
      test::TEnvGuard date("GIT_COMMITTER_DATE", time);
      test::WriteFileBytes(Folder + "/a.txt", content);
      // The second backup changes a.txt and adds b.txt, which is why the listing shows 2 files for
      // it and 1 for the others.
      if (std::string(content) == "v2") {
        fs::create_directories(Folder + "/子目录");
        test::WriteFileBytes(Folder + "/子目录/b.txt", "b");
      }
      Backup(*plan, "人工备份");
    }
    // The command is given only a name, so the plan has to be saved before any test runs it.
    TBkupPlans plans(*LocalDB, false);
    plans.Add(std::move(plan));
    plans.Save();
    BackupLog();
  }

  TCommandRun Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    TCommandRun run;
    run.Code = RunBackupCommand(args, *Config, out, err);
    run.Out = out.str();
    run.Err = err.str();
    return run;
  }

  std::string Folder;
};

TEST_F(BackupCommandTest, ListsTheBackupsNewestFirstFromTheServerAndWithoutIt) {
  const std::string newest =
      "2030-01-03 10:00:00\t1\t人工备份\n"
      "2030-01-02 10:00:00\t2\t人工备份\n"
      "2030-01-01 10:00:00\t1\t人工备份\n";
  const TCommandRun fromServer = Run({"--list-backups", "zhou"});
  EXPECT_EQ(fromServer.Code, 0) << fromServer.Err;
  // Only the first three lines are fixed here; older entries may follow them.
  EXPECT_EQ(fromServer.Out.substr(0, newest.size()), newest);
  EXPECT_EQ(fromServer.Err, "");

  // With the repository moved away the server cannot answer. The listing must come out the same
  // from this computer, still with code 0, and only err tells that the server was not read.
  fs::rename(ServerPath() / "zhou.git", ServerPath() / "zhou.away");
  const TCommandRun local = Run({"--list-backups", "zhou"});
  EXPECT_EQ(local.Code, 0) << local.Err;
  EXPECT_EQ(local.Out, fromServer.Out);
  EXPECT_NE(local.Err.find("无法从服务器读取备份记录"), std::string::npos) << local.Err;
}

TEST_F(BackupCommandTest, EachOptionRestoresWhatItNames) {
  // These bytes are in no backup, so they survive only if the restore keeps the file that it
  // replaces.
  test::WriteFileBytes(Folder + "/a.txt", "today");
  fs::remove_all(Folder + "/子目录");
  // Taken before the first restore and compared after the last: restoring may write files, but
  // must leave refs, index and server as they were.
  const std::string before = RefsIndexAndServer(Folder, "zhou");
  const std::string other = (Root.Path() / "其他文件夹").string(), another = (Root.Path() / "another").string();

  struct TRow {
    std::vector<std::string> Args;
    std::string File;     // a file that must hold...
    std::string Content;  // ...these bytes afterwards
    std::string Printed;  // a line the command prints
  };
  // The rows run in order on the same folder. The first brings back b.txt and leaves a.txt at
  // "today"; the second sets "today" aside and writes v2; the third sets v2 aside and writes v3.
  // The last two write to other folders, so exactly "today" and "v2" are kept at the end.
  const TRow rows[] = {
      {{"--restore", "zhou", "--missing"}, Folder + "/子目录/b.txt", "b", "已恢复\t" + Folder + "/子目录/b.txt\n"},
      {{"--restore", "zhou", "--at", "2030-01-02 10:00", "a.txt"}, Folder + "/a.txt", "v2", "已改名保留\t" + Folder + "/a.txt\t"},
      {{"--restore", "zhou", "a.txt"}, Folder + "/a.txt", "v3", "已改名保留\t" + Folder + "/a.txt\t"},
      {{"--restore", "zhou", "--at", "2030-01-01 10:00:00", "--to", other}, other + "/a.txt", "v1", "已恢复\t" + other + "/a.txt\n"},
      {{"--restore", "zhou", "--to", another, "--", Folder + "/子目录/"}, another + "/子目录/b.txt", "b", "已恢复\t" + another + "/子目录/b.txt\n"},
  };
  for (const auto& row : rows) {
    const TCommandRun run = Run(row.Args);
    EXPECT_EQ(run.Code, 0) << row.Args.back() << "\n" << run.Err;
    EXPECT_EQ(test::ReadFileBytes(row.File), row.Content) << row.Args.back();
    EXPECT_NE(run.Out.find(row.Printed), std::string::npos) << run.Out;
  }
  // What was there before each restore of a.txt is kept beside it.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(Folder))
    if (entry.path().filename().string().starts_with("a (恢复前 ")) kept.push_back(test::ReadFileBytes(entry.path()));
  // A directory is read in no particular order, so the contents are sorted before they are
  // compared.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"today", "v2"}));
  // The first backup was made before the subfolder existed, so restoring it must not create one.
  EXPECT_FALSE(fs::exists(other + "/子目录"));
  // Only the subfolder was named in that row, so a.txt must not come along.
  EXPECT_FALSE(fs::exists(another + "/a.txt"));
  EXPECT_EQ(RefsIndexAndServer(Folder, "zhou"), before);
  // This entry belongs to the third row, which gave no time and so took the newest backup.
  const auto log = BackupLog();
  EXPECT_TRUE(test::Contains(log, "[成功] 自动备份维护> 从\"zhou\"在2030-01-03 10:00:00的备份恢复到原位置\"" + Folder +
                                      "\"：写入1个文件，1个现有文件已改名保留"))
      << test::Joined(log);
}

TEST_F(BackupCommandTest, AFolderThatIsGoneComesBackFromTheServerThroughThisComputersStore) {
  // The folder's own .git goes with it, so nothing can be restored from there.
  fs::remove_all(Folder);
  const TCommandRun run = Run({"--restore", "zhou", "--at", "2030-01-02 10:00"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(test::ReadFileBytes(Folder + "/a.txt"), "v2");
  EXPECT_EQ(test::ReadFileBytes(Folder + "/子目录/b.txt"), "b");
  // The objects end up in this computer's store, and the restored folder holds the files without
  // becoming a repository again.
  EXPECT_FALSE(fs::exists(Folder + "/.git"));
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(BackupStoreFolder("zhou")) / "objects"));
}

TEST_F(BackupCommandTest, WhatTheBackupDoesNotHoldRestoresNothing) {
  // With a.txt gone, the second row would bring it back if the command restored the names it finds
  // before noticing the one it does not. The check after the loop rules that out.
  fs::remove(Folder + "/a.txt");
  // A time without seconds covers its whole minute: 23:59 is read as 23:59:59, which is still
  // before the first backup on 2030-01-01.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--restore", "zhou", "没有.txt"}, "2030-01-03 10:00:00的备份中没有\"没有.txt\""},
      {{"--restore", "zhou", "a.txt", "没有.txt"}, "的备份中没有\"没有.txt\""},
      {{"--restore", "zhou", "--at", "2029-12-31 23:59"}, "在2029-12-31 23:59:59或更早没有备份"},
  };
  for (const auto& [args, reason] : rows) {
    const TCommandRun run = Run(args);
    EXPECT_EQ(run.Code, 1) << test::Joined(args);
    EXPECT_EQ(run.Out, "") << test::Joined(args);
    EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(Folder + "/a.txt"));
}

}  // namespace
}  // namespace lanqi
