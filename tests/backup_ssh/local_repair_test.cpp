// A damaged or missing local repository, as offices break them: the next run makes it again from
// the server and backs up the folder as it is; the server ends with every backup, and the earlier
// ones still come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "backup/restore/backup_files.h"
#include "backup/restore/backup_history.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "tests/backup_ssh/backup_server_fixture.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::BackupServerTest;
using test::Joined;

// Damages git's files directly on disk; both helpers take the .git folder, not the work folder
// around it.
class LocalRepairTest : public BackupServerTest {
 protected:
  // Loose objects are known by their parent folder, whose name is the first two digits of the
  // object's id; "pack" and "info" have four letters, so their files are left out.
  static std::vector<fs::path> LooseObjects(const fs::path& gitDir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(gitDir / "objects"))
      if (entry.is_regular_file() && entry.path().parent_path().filename().string().size() == 2) found.push_back(entry.path());
    return found;
  }
  static void FlipByteOfPack(const fs::path& gitDir) {
    for (const auto& entry : fs::directory_iterator(gitDir / "objects" / "pack")) {
      if (entry.path().extension() != ".pack") continue;
      std::fstream pack(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
      const auto middle = static_cast<std::streamoff>(fs::file_size(entry.path()) / 2);
      pack.seekg(middle);
      // XOR with a nonzero value changes the byte whatever it was. Reading it moved the position
      // one on, so seekp goes back before the write; the file keeps its length and only its
      // content is wrong.
      const char byte = static_cast<char>(pack.get() ^ 0x5a);
      pack.seekp(middle);
      pack.put(byte);
    }
  }
};

// Each case has its own user and folder: one good backup, the damage, a run that must rebuild, a
// restore of the first backup, then a run that must find nothing to mend.
TEST_F(LocalRepairTest, EachDamageIsMendedFromTheServerByTheNextRun) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& folder, const fs::path& gitDir)> Damage;
  };
  const TCase cases[] = {
      {"empty objects of the last run",
       [this](const std::string& folder, const fs::path& gitDir) {
         // A run cut by a power failure after its commit: the new objects are empty files.
         const auto before = LooseObjects(gitDir);
         // Committed with plain git below, so the server never gets this commit. The file itself
         // stays in the folder, and the next run can take it from there.
         test::WriteFileBytes(folder + "/未推送.txt", "未推送");
         Git(folder, "add -A && git commit -qm 断电前的备份");
         for (const fs::path& object : LooseObjects(gitDir))
           if (std::find(before.begin(), before.end(), object) == before.end()) {
             // Only objects absent from the earlier list are emptied, so those of the pushed
             // backup stay readable.
             fs::permissions(object, fs::perms::owner_write, fs::perm_options::add);
             std::ofstream(object, std::ios::trunc);
           }
       }},
      {"a flipped byte in a pack",
       [this](const std::string& folder, const fs::path& gitDir) {
         test::WriteFileBytes(folder + "/未推送.txt", "未推送");
         // The repack gathers every reachable object into one pack and drops the loose copies, so
         // git has no second copy to fall back on.
         Git(folder, "add -A && git commit -qm 没推送的备份 && git repack -adq");
         FlipByteOfPack(gitDir);
       }},
      {"a deleted object",
       [this](const std::string& folder, const fs::path& gitDir) {
         // The tree of the last backup, which every run compares the folder with.
         const std::string tree = Git(folder, "rev-parse HEAD^{tree}").substr(0, 40);
         // A loose object lies under its id split after two digits: ab12cd... is
         // objects/ab/12cd.... The object must still be loose here, or the permissions call
         // throws.
         const fs::path object = gitDir / "objects" / tree.substr(0, 2) / tree.substr(2);
         fs::permissions(object, fs::perms::owner_write, fs::perm_options::add);  // git's objects are read-only
         fs::remove(object);
       }},
      {"a cut index",
       [](const std::string&, const fs::path& gitDir) {
         fs::resize_file(gitDir / "index", fs::file_size(gitDir / "index") / 2);
       }},
      {"a broken branch",
       [](const std::string& folder, const fs::path& gitDir) {
         // A branch file holds an object id, so this text leaves the branch unresolvable. The
         // state is read at once, before the backup run replaces the repository.
         test::WriteFileBytes(gitDir / "refs" / "heads" / "master", "garbage\n");
         EXPECT_EQ(TWorkRepo(folder).ReadState().HeadRef, "") << "git's complaint is no branch name";
       }},
      {"an emptied HEAD", [](const std::string&, const fs::path& gitDir) { test::WriteFileBytes(gitDir / "HEAD", ""); }},
      {"a deleted .git", [](const std::string&, const fs::path& gitDir) { RemoveFolderTree(PathToUtf8(gitDir)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case's index, taken from its address, so c must stay a reference into the array: "a
    // deleted object" is third and gives r2.
    const std::string user = "r" + std::to_string(&c - cases);
    auto plan = CheckedPlan(user, user);
    const std::string folder = plan->BkupPath;
    test::WriteFileBytes(folder + "/a.txt", "a");
    Backup(*plan, "人工备份");
    ASSERT_EQ(plan->LastExecResult, erSucceeded);
    BackupLog();
    // Kept from before the damage, to ask for this very backup after the rebuild.
    const std::string firstBackup = ServerHead(user);
    const int commitsBefore = ServerCommitCount(user);
    c.Damage(folder, PathFromUtf8(folder) / ".git");
    // Gives the run something new to back up even where the damage touched only .git.
    test::WriteFileBytes(folder + "/之后.txt", "之后");

    Backup(*plan, "人工备份");
    const auto log = BackupLog();
    std::cout << c.Name << ":\n" << Joined(log);
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(log);
    // The text begins at its comma, so the words before it may differ from case to case.
    EXPECT_TRUE(test::Contains(log, "，已从服务器上的备份重建本地备份库，这次备份文件夹中现有的全部文件")) << Joined(log);
    EXPECT_EQ(ServerHead(user), LocalHead(*plan));
    // One backup more, even where an unpushed commit was lost: its file comes in with this run.
    EXPECT_EQ(ServerCommitCount(user), commitsBefore + 1);
    EXPECT_EQ(ServerFile(user, "之后.txt"), "之后");
    EXPECT_EQ(ServerFile(user, "a.txt"), test::ReadFileBytes(folder + "/a.txt"));
    EXPECT_EQ(Git(folder, "status --porcelain 2>&1"), "") << "the repository is whole again";

    // The first backup comes back whole, as the plan's backups are read after the rebuild.
    const TBackupFiles first = ReadPlanBackupFiles(ReadPlanBackups(*plan, Check->Server()), firstBackup, folder);
    ASSERT_TRUE(first.Read) << first.Output;
    const fs::path elsewhere = Root.Path() / ("restored-" + user);
    fs::create_directories(elsewhere);
    EXPECT_TRUE(RestoreFiles(TWorkRepo(first.RepoFolder), first.Files, PathToUtf8(elsewhere), {}).Succeeded());
    EXPECT_EQ(test::ReadFileBytes(elsewhere / "a.txt"), "a");

    // The next run is an ordinary one.
    Backup(*plan, "人工备份");
    const auto next = BackupLog();
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << Joined(next);
    EXPECT_FALSE(test::Contains(next, "本地备份库已损坏")) << Joined(next);
  }
}

}  // namespace
}  // namespace lanqi
