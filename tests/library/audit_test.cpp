// The record of who changed what: a row per upload, edit, publication and deletion with the
// entry's values, none for a change that failed.
#include <gtest/gtest.h>

#include "core/app_errors.h"
#include "library/file_parts.h"
#include "library/library_audit.h"
#include "library/library_write.h"
#include "library/software_rec.h"
#include "platform/machine.h"
#include "tests/support/library_fixture.h"

namespace lanqi {
namespace {

using test::LibraryTest;
namespace fs = std::filesystem;

// Each test starts with an empty audit table and gets a ready-made unsaved entry from Record.
// Tests then change the library through AppDB and read the outcome with ReadAudit or with plain
// SQL.
class AuditTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The tests count audit rows without a filter, four in one and none in another, so a row left
    // from before would break them.
    Check.Execute("delete from software_audit");
  }
  TSoftwareRec Record(const std::string& name, const fs::path& file) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(3, 1, 4);
    record.target_platform = "Win32";
    record.file_name = file.filename().string();
    record.local_file = file.string();
    return record;
  }
};

TEST_F(AuditTest, EachChangeIsRecordedWithWhoWhenAndTheEntrysValues) {
  // Two full parts and a last one of 9 bytes, so the recorded size has to be the sum over several
  // parts.
  const fs::path file = MakeFile("setup.exe", 2 * FilePartSize + 9);
  TSoftwareRec record = Record("记录软件", file);
  record.Save(DM->AppDB, Port);
  TSoftwareRec edit;
  ASSERT_TRUE(edit.LoadById(DM->AppDB, record.sw_id));
  // The test changes nothing but a tag here, yet the loop below expects the file's size and digest
  // in this row as well.
  edit.AddTag("新标签");
  edit.Save(DM->AppDB, Port);
  // This is another entry, so its row counts among the four of the whole library but not among the
  // three read by sw_id.
  DM->PublishFile("澜启测试发行版", file.string(), "Win64", "1.0.0", 1);
  DeleteEntry(DM->AppDB, record.sw_id);
  EXPECT_EQ(Scalar("select count(*) from software_title where sw_name='记录软件'"), "0");

  // No id means the rows of all entries. The newest comes first: the deletion is at index 0 and
  // the upload at index 3.
  const std::vector<TAuditRow> library = ReadAudit(DM->AppDB, std::nullopt, 100);
  ASSERT_EQ(library.size(), 4u);
  EXPECT_EQ(library[0].Action, "删除");
  EXPECT_EQ(library[1].Action, "发布");
  EXPECT_EQ(library[2].Action, "修改");
  EXPECT_EQ(library[3].Action, "上传");
  const std::vector<TAuditRow> entry = ReadAudit(DM->AppDB, record.sw_id, 100);
  ASSERT_EQ(entry.size(), 3u) << "the record outlives the entry";
  // The deletion's row is checked too: it must carry the name, version and file values although
  // the title row is gone by now.
  for (const TAuditRow& row : entry) {
    EXPECT_EQ(row.Computer, ComputerName());
    EXPECT_EQ(row.User, OsUserName());
    EXPECT_FALSE(row.User.empty());
    EXPECT_EQ(row.Name, "记录软件");
    EXPECT_EQ(row.Version, "3.1.4");
    EXPECT_EQ(row.Platform, "Win32");
    EXPECT_EQ(row.FileSize, std::optional<std::int64_t>(2 * FilePartSize + 9));
    EXPECT_EQ(row.Sha256, test::Sha256OfFile(file));
  }
  // The server's clock, to the second.
  EXPECT_EQ(Scalar("select timestampdiff(second, '" + entry[0].Time + "', now()) between 0 and 60"), "1");
}

TEST_F(AuditTest, AFailedChangeLeavesNoRow) {
  const fs::path file = MakeFile("setup.exe", 3 * FilePartSize);
  TSoftwareRec record = Record("失败的上传", file);
  // The callback cuts the file from three parts to 10 bytes while Save is under way, so the upload
  // cannot deliver the file it began with and has to throw.
  EXPECT_THROW(record.Save(DM->AppDB, Port, [&](const std::string&, int) { fs::resize_file(file, 10); }), EAppError);
  // Both counts are zero: the audit row must not survive when the entry itself is not stored.
  EXPECT_EQ(Scalar("select count(*) from software_audit"), "0");
  EXPECT_EQ(Scalar("select count(*) from software_title"), "0");
}

TEST_F(AuditTest, TheStoredSizeAndDigestOfAnEntryWithAndWithoutOne) {
  const fs::path file = MakeFile("tool.zip", FilePartSize + 3);
  TSoftwareRec record = Record("校验", file);
  record.Save(DM->AppDB, Port);
  TStoredFile stored = ReadStoredFile(DM->AppDB, record.sw_id);
  EXPECT_EQ(stored.Size, FilePartSize + 3);
  EXPECT_EQ(stored.Sha256, test::Sha256OfFile(file));
  // Stored by a client that knows nothing of digests.
  Check.Execute("delete from software_file_digest");
  // The digest rows are gone, so the size has to come from elsewhere in the database. A missing
  // digest reads as an empty string, not as an error.
  stored = ReadStoredFile(DM->AppDB, record.sw_id);
  EXPECT_EQ(stored.Size, FilePartSize + 3);
  EXPECT_EQ(stored.Sha256, "");
}

}  // namespace
}  // namespace lanqi
