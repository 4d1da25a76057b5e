// Listing and restoring a plan's backups from the command line, against the test server: what
// each option restores, checked on disk, and the exit codes of failures and wrong arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "backup/cli/backup_command.h"
#include "backup/restore/plan_restore.h"
#include "core/console_port.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

using test::BackupServerTest;
namespace fs = std::filesystem;

// Runs the backup command inside the test process and judges it by its exit code, its two output
// streams and the files it leaves on disk. The fixture makes a plan with backups at fixed times
// and saves it in the local database; Run passes arguments to the command and collects a
// TCommandRun. The tests change the folder, its .git or the server's repository first, so that the
// command has to find another source or refuse. The damage test also calls the restore functions
// directly, because it must harm the repository between listing and restoring.
struct TCommandRun {
  // Starts at -1, so a run that never set it passes neither for success (0) nor for a reported
  // failure (1).
  int Code = -1;
  std::string Out, Err;
};

class BackupCommandTest : public BackupServerTest {
 protected:
  // zhou's plan with three backups at fixed times: a.txt "v1"; "v2" and 子目录/b.txt; "v3".
  void SetUp() override {
    BackupServerTest::SetUp();
    // The lambda limits the date guard to this one call. Whatever CheckedPlan commits is dated
    // 09:00, an hour before the first backup, so the times stay in order.
    auto plan = [&] {
      test::TEnvGuard date("GIT_COMMITTER_DATE", "2030-01-01T09:00:00");
      return CheckedPlan("zhou", "zhou的文件");
    }();
    // Copied now, because the plan is moved into the list of plans below.
    Folder = plan->BkupPath;
    const std::pair<const char*, const char*> backups[] = {
        {"2030-01-01T10:00:00", "v1"}, {"2030-01-02T10:00:00", "v2"}, {"2030-01-03T10:00:00", "v3"}};
    for (const auto& [time, content] : backups) {
      test::TEnvGuard date("GIT_COMMITTER_DATE", time);
      test::WriteFileBytes(Folder + "/a.txt", content);
      // Only the second round adds b.txt, and nothing removes it, so the third backup holds it too
      // although only a.txt changed.
      if (std::string(content) == "v2") {
        fs::create_directories(Folder + "/子目录");
        test::WriteFileBytes(Folder + "/子目录/b.txt", "b");
      }
      Backup(*plan, "人工备份");
    }
    // Saved only after the backups, which still need the plan here. Tests that want it later look
    // it up again by user.
    TBkupPlans plans(*LocalDB, false);
    plans.Add(std::move(plan));
    plans.Save();
    BackupLog();
  }

  // Fresh streams for each run, kept apart because several tests require one of them to be empty.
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
  // Time, number of changed files and description, separated by tabs. The middle backup counts 2,
  // for the changed a.txt and the new b.txt; the others changed a.txt alone.
  const std::string newest =
      "2030-01-03 10:00:00\t1\t人工备份\n"
      "2030-01-02 10:00:00\t2\t人工备份\n"
      "2030-01-01 10:00:00\t1\t人工备份\n";
  const TCommandRun fromServer = Run({"--list-backups", "zhou"});
  EXPECT_EQ(fromServer.Code, 0) << fromServer.Err;
  // Only the start is compared, so an older entry below these three does no harm.
  EXPECT_EQ(fromServer.Out.substr(0, newest.size()), newest);
  EXPECT_EQ(fromServer.Err, "");

  // The server still answers but no longer has the repository. The list must then come from this
  // computer, with the same text and exit code 0, and the reason goes to the error stream.
  fs::rename(ServerPath() / "zhou.git", ServerPath() / "zhou.away");
  const TCommandRun local = Run({"--list-backups", "zhou"});
  EXPECT_EQ(local.Code, 0) << local.Err;
  EXPECT_EQ(local.Out, fromServer.Out);
  EXPECT_NE(local.Err.find("无法从服务器读取备份记录"), std::string::npos) << local.Err;
}

TEST_F(BackupCommandTest, EachOptionRestoresWhatItNames) {
  // An edit that was never backed up and a missing folder: the first must be set aside by a
  // restore in place, the second gives --missing something to bring back.
  test::WriteFileBytes(Folder + "/a.txt", "today");
  fs::remove_all(Folder + "/子目录");
  const std::string before = RefsIndexAndServer(Folder, "zhou");
  const std::string other = (Root.Path() / "其他文件夹").string(), another = (Root.Path() / "another").string();

  struct TRow {
    std::vector<std::string> Args;
    std::string File;     // a file that must hold...
    std::string Content;  // ...these bytes afterwards
    std::string Printed;  // a line the command prints
  };
  // The rows run in order on the same folder. --missing leaves "today" alone, the second row sets
  // it aside for v2, and the third sets v2 aside for v3. The last two write elsewhere; "--" ends
  // the options, and a full path with a trailing slash names a folder.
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
  // Directory entries come in no fixed order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"today", "v2"}));
  // The first backup had no subfolder yet, and the last row asked for the subfolder alone, so
  // neither target may hold more.
  EXPECT_FALSE(fs::exists(other + "/子目录"));
  EXPECT_FALSE(fs::exists(another + "/a.txt"));
  // The restores must not have moved refs, touched the index or changed the server.
  EXPECT_EQ(RefsIndexAndServer(Folder, "zhou"), before);
  const auto log = BackupLog();
  EXPECT_TRUE(test::Contains(log, "[成功] 自动备份维护> 从\"zhou\"在2030-01-03 10:00:00的备份恢复到原位置\"" + Folder +
                                      "\"：写入1个文件，1个现有文件已改名保留"))
      << test::Joined(log);
}

TEST_F(BackupCommandTest, AFolderThatIsGoneComesBackFromTheServerThroughThisComputersStore) {
  // Takes the .git inside along with the files, so nothing local in the folder can supply the
  // backup.
  fs::remove_all(Folder);
  const TCommandRun run = Run({"--restore", "zhou", "--at", "2030-01-02 10:00"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(test::ReadFileBytes(Folder + "/a.txt"), "v2");
  EXPECT_EQ(test::ReadFileBytes(Folder + "/子目录/b.txt"), "b");
  // The files return without a repository; the objects are found in this computer's store folder,
  // checked next.
  EXPECT_FALSE(fs::exists(Folder + "/.git"));
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(BackupStoreFolder("zhou")) / "objects"));
}

TEST_F(BackupCommandTest, WhatTheBackupDoesNotHoldRestoresNothing) {
  // With a.txt gone, a partial restore would show: the second row names it next to a file the
  // backup lacks, and still nothing may be written.
  fs::remove(Folder + "/a.txt");
  // A time without seconds reaches to the end of its minute, so 23:59 is searched as 23:59:59,
  // still before the first backup of 2030.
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

TEST_F(BackupCommandTest, ADamagedLocalRepositoryListsAndRestoresFromTheServer) {
  // Taken while the repository is whole, as the yardstick for each damaged case; an empty list
  // would make that comparison worthless.
  const std::string newest = Run({"--list-backups", "zhou"}).Out;
  ASSERT_NE(newest, "");
  const fs::path gitDir = PathFromUtf8(Folder) / ".git", whole = Root.Path() / "whole.git";
  fs::copy(gitDir, whole, fs::copy_options::recursive);
  // A loose object lies under the first two digits of its id, in a file named by the other 38:
  // ab12… is objects/ab/12…. The id must be looked up before the damage, since rev-parse needs a
  // working repository.
  const auto objectOf = [this](const std::string& name) {
    const std::string id = Git(Folder, "rev-parse " + name).substr(0, 40);
    return PathFromUtf8(Folder) / ".git" / "objects" / id.substr(0, 2) / id.substr(2);
  };
  const auto removeObject = [](const fs::path& object) {
    fs::permissions(object, fs::perms::owner_write, fs::perm_options::add);  // git's objects are read-only
    fs::remove(object);
  };
  struct TCase {
    const char* Name;
    std::function<void()> Damage;
  };
  // The damage differs in what still works: without the blob, commits and trees can still be read
  // and only the file's bytes are missing, while an empty HEAD or a deleted .git leaves no usable
  // repository.
  const TCase cases[] = {
      {"an emptied HEAD", [&] { test::WriteFileBytes(gitDir / "HEAD", ""); }},
      {"the newest backup's a.txt deleted", [&] { removeObject(objectOf("HEAD:a.txt")); }},
      {"the newest backup's tree deleted", [&] { removeObject(objectOf("HEAD^{tree}")); }},
      {"a deleted .git", [&] { RemoveFolderTree(PathToUtf8(gitDir)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Damage();
    const TCommandRun list = Run({"--list-backups", "zhou"});
    EXPECT_EQ(list.Code, 0) << list.Err;
    EXPECT_EQ(list.Out, newest) << list.Err;
    // The distance from the start of the array is the case's index, 0 to 3, which gives each case
    // its own target. It works only because c is a reference.
    const std::string into = PathToUtf8(Root.Path() / ("restored " + std::to_string(&c - cases)));
    const TCommandRun first = Run({"--restore", "zhou", "--at", "2030-01-01 10:00", "--to", into});
    EXPECT_EQ(first.Code, 0) << first.Err;
    EXPECT_EQ(test::ReadFileBytes(into + "/a.txt"), "v1");
    const TCommandRun last = Run({"--restore", "zhou", "--to", into + "/newest"});
    EXPECT_EQ(last.Code, 0) << last.Err;
    EXPECT_EQ(test::ReadFileBytes(into + "/newest/a.txt"), "v3");
    EXPECT_EQ(test::ReadFileBytes(into + "/newest/子目录/b.txt"), "b");
    // Removed before copying, because the copy would fail on files that already exist and the
    // damage must not carry over.
    RemoveFolderTree(PathToUtf8(gitDir));
    fs::copy(whole, gitDir, fs::copy_options::recursive);
  }

  // Damaged after its files were listed, as in an open restore window: the bytes come through
  // the store all the same.
  const TBkupPlans plans(*LocalDB, false);
  const TPlanBackups backups = ReadPlanBackups(*plans.FindByUser("zhou"), Check->Server());
  // If the list had come from elsewhere, deleting a local object below would prove nothing.
  ASSERT_EQ(backups.RepoFolder, Folder) << backups.History.SourceLine;
  const TBackupRecord& newestBackup = backups.History.Backups.front();
  const std::string into = PathToUtf8(Root.Path() / "restored after listing");
  const TBackupFiles files = ReadPlanBackupFiles(backups, newestBackup.Commit, into);
  ASSERT_TRUE(files.Read) << files.Output;
  ASSERT_EQ(files.RepoFolder, Folder) << "the newest backup is the folder's own";
  // The file list already read still names this object, so the restore meets the gap only when it
  // fetches the bytes.
  removeObject(objectOf(newestBackup.Commit + ":a.txt"));
  std::ostringstream said;
  TConsolePort port(said);
  TDaemonLink daemon(*LocalDB, port, [](const std::string&) { return std::string(); });
  const auto outcome =
      RunRestore(daemon, *LocalDB, {"zhou", Folder, files.RepoFolder, newestBackup, files.Files, into, backups.RemoteUrl}, {});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->Succeeded()) << (outcome->Failed.empty() ? "" : outcome->Failed.front().second);
  EXPECT_EQ(test::ReadFileBytes(into + "/a.txt"), "v3");
}

TEST_F(BackupCommandTest, ABackupMadeWithAWrongClockIsMarkedAndTakesItsPlaceInTheBranchsOrder) {
  {
    // A dead CMOS battery: the computer believes it is 2017.
    test::TEnvGuard date("GIT_COMMITTER_DATE", "2017-01-01T10:00:00");
    test::WriteFileBytes(Folder + "/a.txt", "v4");
    // Read again from the database, since SetUp gave the plan away.
    TBkupPlans plans(*LocalDB, false);
    Backup(*plans.FindByUser("zhou"), "人工备份");
  }
  const TCommandRun list = Run({"--list-backups", "zhou"});
  // Everything above the 2030-01-02 line. The 2017 backup comes first because it is the newest on
  // the branch, and it carries the mark.
  EXPECT_EQ(list.Out.substr(0, list.Out.find("2030-01-02")),
            std::string("2017-01-01 10:00:00\t1\t人工备份") + WrongClockMark + "\n2030-01-03 10:00:00\t1\t人工备份\n")
      << list.Out;
  // Going by date alone, the 2017 backup would be the latest one on the branch not after
  // 2030-01-02 10:00 and would give v4; the expected answers are v2 and v1. Without --at the
  // newest on the branch counts, so v4.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--restore", "zhou", "--to", "newest"}, "v4"},
      {{"--restore", "zhou", "--at", "2030-01-02 10:00", "--to", "second"}, "v2"},
      {{"--restore", "zhou", "--at", "2030-01-01 10:00", "--to", "first"}, "v1"},
  };
  for (const auto& [args, content] : rows) {
    const std::string into = PathToUtf8(Root.Path() / args.back());
    std::vector<std::string> given = args;
    // The last argument in the table is only a short name; the command gets the full path under
    // Root.
    given.back() = into;
    const TCommandRun run = Run(given);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(test::ReadFileBytes(into + "/a.txt"), content) << args.back();
  }
}

}  // namespace
}  // namespace lanqi
