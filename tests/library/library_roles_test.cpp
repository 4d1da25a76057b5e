// Desktops read, technicians write, and nobody bends the record: the library's roles as the
// private server grants them (db/roles.sql), each account a real login of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "library/catalogue.h"
#include "library/db_query.h"
#include "library/library_write.h"
#include "library/software_rec.h"
#include "platform/machine.h"
#include "tests/support/library_fixture.h"
#include "tests/support/release_signing.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::TTestAccount;

// Test data goes in through the fixture's own DM, while ComputerOf builds a second library module
// logged in as the account under test. Both work on one test library, and Scalar then asks its
// tables directly, so a result doesn't rest on what the module itself reports.
class LibraryRolesTest : public test::LibraryTest {
 protected:
  // The library module of a computer configured with account.
  struct TComputer {
    // DM is built from *Config, so Config stays first: members are destroyed in reverse order and
    // DM goes before it. Holding both by pointer keeps their addresses when a TComputer is
    // returned.
    std::unique_ptr<TAppConfig> Config;
    std::unique_ptr<TfmDM> DM;
  };
  // The configuration file takes its name from name, so two computers in one test need different
  // names.
  TComputer ComputerOf(TTestAccount account, const std::string& name) {
    const fs::path file = Folder / (name + ".cfg");
    test::WriteTestConfig(file, account);
    TComputer computer{std::make_unique<TAppConfig>(file.string(), false), nullptr};
    computer.DM = std::make_unique<TfmDM>(*computer.Config);
    computer.DM->AppDB.SetParams(test::TestDBParams(account));
    return computer;
  }
  // The build is signed for the same entry, platform and version that PublishFile gets, because a
  // fetch refuses a signature that names anything else. 1704067200 is 2024-01-01 00:00:00 UTC in
  // seconds, the number matching the version text.
  void PublishSigned(const std::string& entry, const std::string& bytes) {
    const fs::path file = Folder / "builds" / entry;
    fs::create_directories(file.parent_path());
    test::WriteFileBytes(file, bytes);
    test::SignForRelease(file, entry, OwnBuildPlatform(), "2024-01-01 00:00:00");
    DM->PublishFile(entry, file.string(), OwnBuildPlatform(), "2024-01-01 00:00:00", 1704067200);
  }
  // The version and platform are fixed, so two calls with one name describe the same key; the
  // desktop test uses this to upload over the stored Git.
  TSoftwareRec Entry(const std::string& name, const fs::path& file) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(1, 2, 3);
    record.target_platform = "Win64";
    record.file_name = file.filename().string();
    record.local_file = file.string();
    return record;
  }
  // Titles, file parts and audit rows in one string, so one comparison shows whether a refused
  // write left a row in these tables. Tags, digests and signatures are not counted.
  std::string Counts() {
    return Scalar("select concat((select count(*) from software_title), ' ', (select count(*) from software_file_data), ' ', "
                  "(select count(*) from software_audit))");
  }
};

TEST_F(LibraryRolesTest, EveryDesktopActionWorksAndEveryWriteIsRefusedAtOnceWithNothingStored) {
  for (const std::string& entry : {GetAdminEditionName(), GetLiteEditionName(), std::string(UpgradeToolEntryName),
                                   std::string(DeskGuardEntryName)})
    PublishSigned(entry, entry + " build");
  TSoftwareRec git = Entry("Git", MakeFile("Git-2.39.2-64-bit.exe", 3 * 1048576 + 5));
  git.AddTag("工具");
  git.Save(DM->AppDB, Port);

  TComputer desktop = ComputerOf(TTestAccount::Desktop, "desktop");
  TfmDM& dm = *desktop.DM;
  const fs::path fetched = Folder / "fetched";
  fs::create_directories(fetched);
  int listed = 0;
  ReadCatalogue(dm.AppDB, {}, [&](TDBQuery& rows) {
    for (; !rows.Eof(); rows.Next()) ++listed;
  });
  // Four published programs are stored beside Git, so a count of one also shows that ReadCatalogue
  // leaves them out.
  EXPECT_EQ(listed, 1);
  std::vector<std::string> tags;
  dm.GetTags(tags);
  EXPECT_EQ(tags, std::vector<std::string>{"工具"});
  EXPECT_EQ(dm.GetLatestSelfVersion(), "2024-01-01 00:00:00");
  EXPECT_EQ(test::ReadFileBytes(dm.FetchSelf(fetched.string(), true)), GetLiteEditionName() + " build");
  EXPECT_EQ(test::ReadFileBytes(dm.FetchSelf(fetched.string(), false)), GetAdminEditionName() + " build");
  EXPECT_EQ(test::ReadFileBytes(dm.FetchProgram(fetched.string(), UpgradeToolEntryName, OwnBuildPlatform())),
            std::string(UpgradeToolEntryName) + " build");
  EXPECT_EQ(test::ReadFileBytes(dm.FetchDeskGuard(fetched.string())), std::string(DeskGuardEntryName) + " build");
  auto download = TSoftwareRec::CreateFind(dm.AppDB, "Git", "", "Win64");
  download->local_file = (fetched / "git.exe").string();
  download->DownloadFile(dm.AppDB, Port);
  EXPECT_EQ(test::Sha256OfFile(fetched / "git.exe"), test::Sha256OfFile(Folder / "Git-2.39.2-64-bit.exe"));

  const std::string before = Counts();
  const fs::path other = MakeFile("other.exe", 2 * 1048576);
  // The edit first loads the stored entry, which a desktop may do, so the refusal has to come from
  // its Save. The last case uses a file never signed here, and still the account must be what the
  // message complains of.
  for (const auto& [what, write] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"an upload", [&] { Entry("Other", other).Save(dm.AppDB, Port); }},
           {"an upload over a stored entry", [&] { Entry("Git", other).Save(dm.AppDB, Port); }},
           {"an edit",
            [&] {
              auto edit = TSoftwareRec::CreateFind(dm.AppDB, "Git", "", "Win64");
              edit->AddTag("新标签");
              edit->Save(dm.AppDB, Port);
            }},
           {"a deletion", [&] { DeleteEntry(dm.AppDB, git.sw_id); }},
           {"a publication", [&] { dm.PublishFile(UpgradeToolEntryName, other.string(), OwnBuildPlatform(), "9", 9); }},
       }) {
    try {
      write();
      ADD_FAILURE() << what << " went through";
    } catch (const EAppError& error) {
      // Both halves are needed: the opening is the program's own sentence for the user, and
      // "denied" comes from the server's error, which shows that the server refused and not just
      // the program.
      EXPECT_TRUE(std::string(error.what()).starts_with("当前软件库账号没有写入权限（") &&
                  std::string(error.what()).find("denied") != std::string::npos)
          << what << ": " << error.what();
    }
    EXPECT_EQ(Counts(), before) << what << " left something behind";
  }
}

TEST_F(LibraryRolesTest, TheRecordNamesWhoeverChangedWhatAndNoAccountWritesIt) {
  TComputer technician = ComputerOf(TTestAccount::Technician, "technician");
  Check.Execute("delete from software_audit");
  TSoftwareRec stored = Entry("Tool", MakeFile("tool.exe", 3 * 1048576 + 1));
  stored.Save(technician.DM->AppDB, Port);
  // Stored over again: one row a change, however many statements and parts it took.
  stored.local_file = MakeFile("tool2.exe", 2 * 1048576, 2).string();
  stored.Save(technician.DM->AppDB, Port);
  // The server's account has the form user@host, and substring_index keeps the part before the @.
  // The sizes are those of the two files: 3 * 1048576 + 1 = 3145729 and 2 * 1048576 = 2097152.
  EXPECT_EQ(Scalar("select group_concat(concat(action, '|', substring_index(db_account, '@', 1), '|', file_size) order by audit_id) from software_audit"),
            "上传|lanqi_tech|3145729,上传|lanqi_tech|2097152")
      << "as the server knew the account";

  // A change made beside the program, with the technician's own login, is recorded too.
  TDBConnection raw;
  raw.SetParams(test::TestDBParams(TTestAccount::Technician));
  raw.Open();
  // Plain SQL passes by all of the program's code, so the audit row checked next can only have
  // been written by the database itself.
  raw.Execute("delete from software_title where sw_id=" + std::to_string(stored.sw_id));
  EXPECT_EQ(Scalar("select concat(action, '|', substring_index(db_account, '@', 1), '|', sw_name) from software_audit order by audit_id desc limit 1"),
            "删除|lanqi_tech|Tool");
  for (const std::string& bend : {std::string("update software_audit set db_account='someone else'"),
                                  std::string("delete from software_audit"),
                                  std::string("insert into software_audit(action, sw_id, sw_name, target_platform) "
                                              "values('上传', 1, 'x', 'Win32')")}) {
    try {
      raw.Execute(bend);
      ADD_FAILURE() << bend << " went through";
    } catch (const EDBError& error) {
      // 1142 is MySQL's error for a command denied on a table. Checking the code keeps a misspelt
      // statement, which also throws, from passing as a refusal.
      EXPECT_EQ(error.Code(), 1142u) << bend;
    }
  }
  // Two uploads and one deletion since the table was emptied at the start.
  EXPECT_EQ(Scalar("select count(*) from software_audit"), "3");
}

}  // namespace
}  // namespace lanqi
