/*
 * Publishes files into the library through DM, fetches them back and compares what arrives with
 * what was sent. DM works over its own connection, AppDB, while Check is a second connection that
 * plants and deletes rows directly, which is how broken parts and awkward file names get into the
 * tables. A fetch that finds no entry answers with an empty path, but one that finds unusable data
 * throws and must leave the files already in the folder as they were. Counting the directory
 * entries afterwards shows whether a temporary file stayed behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/signed_entry.h"
#include "platform/machine.h"
#include "library/db_query.h"
#include "library/file_parts.h"
#include "tests/support/library_fixture.h"
#include "tests/support/release_signing.h"
#include "library/software_rec.h"

namespace lanqi {
namespace {

using test::LibraryTest;
using test::ReadFileBytes;
using test::WriteFileBytes;

class DMPublishTest : public LibraryTest {
 protected:
  // Stores parts of the given sizes (bytes 'a', 'b', ...) for a new hidden entry; returns its key.
  std::int64_t StoreEntryWithParts(const std::string& fileName, const std::vector<std::pair<int, std::size_t>>& parts,
                                   std::int64_t versionNum = 1) {
    TDBQuery query(Check);
    // Goes past PublishFile so that a test can store what publishing would not produce. The name
    // is fixed to 'raw' and the platform to 'Win32', so a fetch must ask for exactly these.
    // is_visible is not named, which leaves it to the column's default.
    query.SetSQL(
        "insert into software_title(sw_name, sw_version, version_num, target_platform, file_name) "
        "values('raw', :v, :n, 'Win32', :f)");
    query.ParamByName("v").SetText(std::to_string(versionNum));
    query.ParamByName("n").SetInt64(versionNum);
    query.ParamByName("f").SetText(fileName);
    query.ExecSQL();
    // Taken before the part inserts below run on the same connection, while the title is still its
    // latest insert.
    auto id = static_cast<std::int64_t>(Check.LastInsertId());
    query.SetSQL("insert into software_file_data(sw_id, part_no, file_data) values(:id, :no, :data)");
    for (const auto& [partNo, size] : parts) {
      // Part 0 is all 'a', part 2 all 'c': the content tells which part it came from.
      std::string bytes(size, static_cast<char>('a' + partNo));
      query.ParamByName("id").SetInt64(id);
      query.ParamByName("no").SetInt32(partNo);
      query.ParamByName("data").SetBlob(bytes);
      query.ExecSQL();
    }
    return id;
  }
};

TEST_F(DMPublishTest, PublishingTwiceKeepsOneHiddenRowWithTheSecondFile) {
  // The first file needs two parts, a full one and one of 3 bytes; the second fits in one. If the
  // second publish left part 1 of the first behind, the fetched bytes could not equal the 10 bytes
  // of tool-v2.
  auto first = MakeFile("tool", FilePartSize + 3, 1);
  DM->PublishFile("relay_start", first.string(), "Win32", "2023-01-01 00:00:00", 100);
  auto second = MakeFile("tool-v2", 10, 2);
  DM->PublishFile("relay_start", second.string(), "Win32", "2023-02-01 00:00:00", 200);

  EXPECT_EQ(Scalar("select count(*) from software_title"), "1");
  EXPECT_EQ(Scalar("select concat(sw_version, '|', version_num, '|', file_name, '|', is_visible) from software_title"),
            "2023-02-01 00:00:00|200|tool-v2|0");
  EXPECT_EQ(Scalar("select count(*) from vwSoftwares"), "0") << "published builds stay out of the catalogue";

  auto fetchFolder = Folder / "fetched";
  std::filesystem::create_directory(fetchFolder);
  EXPECT_EQ(DM->FetchLatestFile(fetchFolder.string(), "relay_start", "Win32"), (fetchFolder / "tool-v2").string());
  EXPECT_EQ(ReadFileBytes(fetchFolder / "tool-v2"), ReadFileBytes(second));
  // A name or platform without an entry is no error: the caller gets an empty path and, as the
  // count of one file below shows, nothing is written.
  EXPECT_EQ(DM->FetchLatestFile(fetchFolder.string(), "relay_start", "Win64"), "");
  EXPECT_EQ(DM->FetchLatestFile(fetchFolder.string(), "no such entry", "Win32"), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fetchFolder), {}), 1);
  EXPECT_FALSE(DM->AppDB.InTransaction());
}

TEST_F(DMPublishTest, EmptyFileIsPublishedWithoutPartsAndFetchedEmpty) {
  DM->PublishFile("empty", MakeFile("empty.bin", 0).string(), "Win32", "1", 1);
  // Zero bytes are stored as no part rows at all, so a fetch must take an entry without parts for
  // an empty file. A part row of size 0 is something else and is refused, see
  // BrokenPartsAreAnErrorAndLeaveTheEarlierFile.
  EXPECT_EQ(Scalar("select count(*) from software_file_data"), "0");
  auto path = DM->FetchLatestFile(Folder.Path().string(), "empty", "Win32");
  EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(DMPublishTest, FetchTakesTheHighestNumberWhilePublishOverwritesTheHighestText) {
  // "9" sorts above "10" as text; 10 is the higher number.
  StoreEntryWithParts("nine.bin", {{0, 5}}, 9);
  StoreEntryWithParts("ten.bin", {{0, 6}}, 10);
  EXPECT_EQ(DM->FetchLatestFile(Folder.Path().string(), "raw", "Win32"), (Folder / "ten.bin").string());
  // The publish rewrites a row that is already there: 99 appears and the count stays at 2 instead
  // of growing to 3.
  DM->PublishFile("raw", MakeFile("new.bin", 1).string(), "Win32", "99", 99);
  EXPECT_EQ(Scalar("select file_name from software_title where version_num=99"), "new.bin");
  EXPECT_EQ(Scalar("select count(*) from software_title"), "2");
}

TEST_F(DMPublishTest, StoredFileNamesNeverLeaveTheChosenFolder) {
  // What is kept is the text after the last separator, and a backslash counts as one on every
  // platform the test runs on. A name with a space and Chinese characters passes unchanged.
  const std::pair<std::string, std::string> names[] = {
      {"../../escape.exe", "escape.exe"},
      {"C:\\Windows\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"普通 名字.exe", "普通 名字.exe"},
  };
  auto folder = Folder / "downloads";
  std::filesystem::create_directory(folder);
  for (const auto& [stored, written] : names) {
    // Each round starts without titles, so the fetch can only find the entry stored in this round;
    // the entries share name, platform and version number.
    Check.Execute("delete from software_title");
    StoreEntryWithParts(stored, {{0, 4}});
    EXPECT_EQ(DM->FetchLatestFile(folder.string(), "raw", "Win32"), (folder / written).string()) << stored;
  }
  // These leave no usable file name once the folder part is cut off, "dir/" for example leaving
  // nothing. The fetch must throw rather than write to the folder itself or make up a name.
  for (const std::string stored : {"", ".", "..", "dir/"}) {
    Check.Execute("delete from software_title");
    StoreEntryWithParts(stored, {{0, 4}});
    EXPECT_THROW(DM->FetchLatestFile(folder.string(), "raw", "Win32"), EAppError) << stored;
  }
  EXPECT_FALSE(std::filesystem::exists(Folder / "escape.exe"));
  // Four files for the four accepted names; the four refused ones added neither a file nor a
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
}

TEST_F(DMPublishTest, BrokenPartsAreAnErrorAndLeaveTheEarlierFile) {
  const std::vector<std::pair<int, std::size_t>> broken[] = {
      {{0, FilePartSize}, {2, 10}},          // a part missing in the middle
      {{0, 100}, {1, 10}},                   // a short part that is not the last
      {{1, FilePartSize}},                   // numbering not from 0
      {{0, FilePartSize}, {1, 0}},           // an empty last part
  };
  for (const auto& parts : broken) {
    Check.Execute("delete from software_title");
    // The entry is stored under this same name, so the fetch aims at the earlier file. It may be
    // replaced only once all parts have proved good.
    WriteFileBytes(Folder / "target.bin", "earlier file");
    std::int64_t id = StoreEntryWithParts("target.bin", parts);
    try {
      DM->FetchLatestFile(Folder.Path().string(), "raw", "Win32");
      ADD_FAILURE() << "no error for part " << parts.back().first;
    } catch (const EAppError& error) {
      EXPECT_STREQ(error.what(), "数据库中软件文件不完整");
    }
    EXPECT_EQ(ReadFileBytes(Folder / "target.bin"), "earlier file");

    // The same parts again through the record's own download, where local_file chooses the target
    // instead of the stored name.
    TSoftwareRec record;
    ASSERT_TRUE(record.LoadById(DM->AppDB, id));
    record.local_file = (Folder / "target.bin").string();
    EXPECT_THROW(record.DownloadFile(DM->AppDB, Port), EAppError);
    EXPECT_EQ(ReadFileBytes(Folder / "target.bin"), "earlier file");
    // The two entries are the fixture's test.cfg and target.bin.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 2) << "no temporary file left";
  }
}

TEST_F(DMPublishTest, OwnBuildsAndTheDaemonUnderTheirFixedNames) {
  EXPECT_EQ(DM->GetLatestSelfVersion(), "");
  test::SignForRelease(RunningExecutablePath(), GetAdminEditionName(), OwnBuildPlatform(), BuildTime);
  DM->PublishSelf();
  // With the signature beside the program gone, the one checked further down can only have come
  // out of the library.
  std::filesystem::remove(RunningExecutablePath() + ".sig");
  EXPECT_EQ(DM->GetLatestSelfVersion(), BuildTime);
  EXPECT_EQ(Scalar("select concat(sw_name, '|', version_num, '|', target_platform) from software_title"),
            GetAdminEditionName() + "|1701876088|" + OwnBuildPlatform());
  auto fetched = DM->FetchSelf(Folder.Path().string(), false);
  EXPECT_EQ(ReadFileBytes(fetched), ReadFileBytes(RunningExecutablePath()));
  EXPECT_EQ(ParseSignatureFile(ReadFileBytes(fetched + ".sig")).value().front().Entry.Name, GetAdminEditionName())
      << "the signature comes along";
  EXPECT_EQ(DM->FetchSelf(Folder.Path().string(), true), "") << "no lite edition stored";

  // A daemon build with its version file beside the running program.
  auto programFolder = std::filesystem::path(RunningExecutablePath()).parent_path();
  auto daemon = programFolder / (std::string("DeskGuard64") + ExeSuffix);
  auto versionFile = programFolder / "DeskGuard64.version";
  WriteFileBytes(daemon, "daemon build");
  // APP_TITLE in capitals, the other keys in small letters and lines ending in CRLF: the version
  // file must be read all the same.
  WriteFileBytes(versionFile, "APP_TITLE=" + std::string(DeskGuardEntryName) + "\r\nos_arch=" + GetWinPlatform() +
                                  "\r\nversion_str=2024-01-02 03:04:05\r\nversion_num=1704164645\r\n");
  test::SignForRelease(daemon, DeskGuardEntryName, GetWinPlatform(), "2024-01-02 03:04:05");
  DM->PublishDeskGuard();
  std::filesystem::remove(daemon.string() + ".sig");
  EXPECT_EQ(ReadFileBytes(DM->FetchDeskGuard(Folder.Path().string())), "daemon build");

  // The number must be refused as a whole; reading 12a as 12 would publish the build under a wrong
  // version. The count below shows that the error came before a title was stored.
  WriteFileBytes(versionFile, "app_title=x\nos_arch=Win32\nversion_str=1\nversion_num=12a\n");
  EXPECT_THROW(DM->PublishByVersionFile(daemon.filename().string()), EAppError);
  EXPECT_EQ(Scalar("select count(*) from software_title where sw_name='x'"), "0");
  std::filesystem::remove(versionFile);
  EXPECT_NO_THROW(DM->PublishByVersionFile(daemon.filename().string())) << "without a version file nothing happens";
  std::filesystem::remove(daemon);
}

}  // namespace
}  // namespace lanqi
