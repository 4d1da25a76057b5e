// Whoever can write to the library cannot ship code to the desktops: each program fetched to be
// run or installed must carry the publisher's signature of the entry as it stands. Each row is
// an attack made on the library's own tables with a technician's account; each is refused before
// any file is replaced.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "library/dm.h"
#include "library/software_rec.h"
#include "platform/machine.h"
#include "tests/support/library_fixture.h"
#include "tests/support/release_signing.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

class ReleaseTamperingTest : public test::LibraryTest {
 protected:
  // The second connection logs in as a technician, so each change in these tests is one that the
  // account's own grants let through.
  void SetUp() override {
    LibraryTest::SetUp();
    Attacker.SetParams(test::TestDBParams(test::TTestAccount::Technician));
    Attacker.Open();
  }
  // A signed build published under entry; its id.
  std::string Publish(const std::string& entry, const std::string& fileName, const std::string& bytes,
                      const std::string& version, std::int64_t number) {
    const fs::path file = Folder / "published" / fileName;
    fs::create_directories(file.parent_path());
    test::WriteFileBytes(file, bytes);
    test::SignForRelease(file, entry, OwnBuildPlatform(), version);
    DM->PublishFile(entry, file.string(), OwnBuildPlatform(), version, number);
    return Scalar("select sw_id from software_title where sw_name='" + entry + "'");
  }
  // The entry's file replaced by other bytes, its size and digest made to fit.
  void ReplaceFile(const std::string& id, const std::string& bytes) {
    Attacker.Execute("update software_file_data set file_data='" + bytes + "' where sw_id=" + id);
    Attacker.Execute("update software_file_digest set file_size=" + std::to_string(bytes.size()) + ", sha256=sha2('" +
                     bytes + "', 256) where sw_id=" + id);
  }

  TDBConnection Attacker;
};

TEST_F(ReleaseTamperingTest, EveryChangeOfASignedBuildIsRefusedAndNothingIsReplaced) {
  // Attack gets the ids of the published admin edition and upgrade tool. Said is the part of the
  // refusal that tells a signature that doesn't fit from one that is absent.
  struct TCase {
    const char* What;
    std::function<void(const std::string& admin, const std::string& tool)> Attack;
    const char* Said;
  };
  for (const TCase& c : std::vector<TCase>{
           {"the admin edition's parts replaced, its digest recomputed",
            [this](const std::string& admin, const std::string&) { ReplaceFile(admin, "evil program"); }, "签名不对"},
           {"the signature removed",
            [this](const std::string& admin, const std::string&) {
              Attacker.Execute("delete from software_file_signature where sw_id=" + admin);
            },
            "没有发布者的签名"},
           {"another file's signature put in its place",
            [this](const std::string& admin, const std::string& tool) {
              // MySQL refuses an update whose subquery reads the updated table directly, so the
              // select goes through the derived table s.
              Attacker.Execute("update software_file_signature set signature=(select signature from (select * from "
                               "software_file_signature) s where s.sw_id=" + tool + ") where sw_id=" + admin);
            },
            "签名不对"},
           {"an older build relabelled as the newest",
            [this](const std::string& admin, const std::string&) {
              // Content and signature stay genuine here; only the version differs from the signed
              // 2024-01-01 00:00:00, and the signature covers the version.
              Attacker.Execute("update software_title set sw_version='2099-01-01 00:00:00', version_num=4070908800 where sw_id=" +
                               admin);
            },
            "签名不对"},
           {"another signed program relabelled as the admin edition",
            [this](const std::string& admin, const std::string& tool) {
              // The real admin edition goes first, so that the renamed tool is the only entry a
              // fetch can find under that name. Its signature is valid, but for the tool's name.
              Attacker.Execute("delete from software_title where sw_id=" + admin);
              Attacker.Execute("update software_title set sw_name='" + GetAdminEditionName() + "' where sw_id=" + tool);
            },
            "签名不对"},
       }) {
    // Each case starts from freshly published builds, so the damage of one can't cause the refusal
    // of the next.
    Check.Execute("delete from software_title");
    const std::string admin = Publish(GetAdminEditionName(), "lanqi-ops", "good program", "2024-01-01 00:00:00", 1704067200);
    const std::string tool = Publish(UpgradeToolEntryName, "relay_start", "tool program", "2024-01-01 00:00:00", 1704067200);
    const fs::path target = Folder / "fetched";
    fs::create_directories(target);
    // Has the name of the published file, as the running program would, so a fetch that wrote
    // before checking would overwrite it.
    test::WriteFileBytes(target / "lanqi-ops", "the program that runs now");
    c.Attack(admin, tool);
    try {
      // false asks for the admin edition, the entry that each case has changed.
      DM->FetchSelf(target.string(), false);
      ADD_FAILURE() << c.What << ": fetched";
    } catch (const EAppError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Said), std::string::npos) << c.What << "\n" << error.what();
      EXPECT_NE(std::string(error.what()).find(GetAdminEditionName()), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::ReadFileBytes(target / "lanqi-ops"), "the program that runs now") << c.What;
    EXPECT_FALSE(fs::exists(target / "lanqi-ops.sig")) << c.What;
    fs::remove_all(target);
  }
}

TEST_F(ReleaseTamperingTest, TheDaemonBuildReplacedIsRefusedAndASignedOneComesWithItsSignature) {
  const std::string daemon = Publish(DeskGuardEntryName, "DeskGuard64", "daemon", "2024-01-01 00:00:00", 1704067200);
  const fs::path target = Folder / "program";
  fs::create_directories(target);
  const std::string fetched = DM->FetchDeskGuard(target.string());
  EXPECT_EQ(test::ReadFileBytes(fetched), "daemon");
  EXPECT_TRUE(fs::exists(fetched + ".sig"));
  // Without this the last check would find the file of the first, successful fetch.
  fs::remove(fetched);
  ReplaceFile(daemon, "evil daemon");
  EXPECT_THROW(DM->FetchDeskGuard(target.string()), EAppError);
  EXPECT_FALSE(fs::exists(fetched));
}

// The upload dialog's way: the record stores a signed build at its signed version with its
// signature; typed as another version it goes without one, and no desktop runs it.
TEST_F(ReleaseTamperingTest, ABuildUploadedByTheRecordKeepsItsSignatureOnlyAsItWasSigned) {
  const fs::path file = Folder / "published" / "relay_start";
  fs::create_directories(file.parent_path());
  test::WriteFileBytes(file, "tool program");
  test::SignForRelease(file, UpgradeToolEntryName, OwnBuildPlatform(), "2024-03-01 09:00:00");
  TSoftwareRec record;
  record.sw_name = UpgradeToolEntryName;
  record.target_platform = OwnBuildPlatform();
  record.file_name = "relay_start";
  record.local_file = file.string();
  record.Save(DM->AppDB, Port);
  // The record was given no version, so both values come from the signature beside the file.
  // 1709283600 is 2024-03-01 09:00:00 UTC: 1704067200 for the start of the year, plus 60 days
  // (5184000) and nine hours (32400).
  EXPECT_EQ(Scalar("select concat(sw_version, '|', version_num) from software_title"), "2024-03-01 09:00:00|1709283600");
  const fs::path target = Folder / "fetched";
  fs::create_directories(target);
  EXPECT_EQ(test::ReadFileBytes(DM->FetchProgram(target.string(), UpgradeToolEntryName, OwnBuildPlatform())), "tool program");

  Check.Execute("delete from software_title");
  // The first fetch left its files here, and the closing check needs a folder that only the
  // refused fetch could have filled.
  fs::remove_all(target);
  fs::create_directories(target);
  // The record still carries the id of the entry just deleted, so it is cleared before the record
  // is stored as a new one.
  record.sw_id = 0;
  record.SetVersion(1, 0, 0);
  record.Save(DM->AppDB, Port);
  // This counts the whole table, so it also relies on the first save's signature having gone with
  // its title.
  EXPECT_EQ(Scalar("select count(*) from software_file_signature"), "0");
  try {
    DM->FetchProgram(target.string(), UpgradeToolEntryName, OwnBuildPlatform());
    ADD_FAILURE() << "an unsigned build was fetched";
  } catch (const EAppError& error) {
    EXPECT_NE(std::string(error.what()).find("没有发布者的签名"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace
}  // namespace lanqi
