/*
 * Saves, loads, finds and downloads library entries through TSoftwareRec and compares the results
 * with what plain SQL reads from the tables. NewRecord builds an unsaved record. Save gives it an
 * sw_id, and LoadById, PartSizes and DownloadFile then work from that key. Messages meant for the
 * user land in the scripted Port, where the tests read them back. The failure tests also check
 * that nothing of a broken save stays behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/app_errors.h"
#include "library/db_query.h"
#include "tests/support/env_guard.h"
#include "library/file_parts.h"
#include "tests/support/library_fixture.h"
#include "library/software_rec.h"

namespace lanqi {
namespace {

using test::LibraryTest;
using test::ReadFileBytes;

class SoftwareRecDBTest : public LibraryTest {
 protected:
  // Every record gets version 1.2.3 and Win64 unless the test changes them, so two records with
  // the same name share a key and the second save updates the first. An empty path gives a record
  // without a local file.
  TSoftwareRec NewRecord(const std::string& name, const std::filesystem::path& file,
                         std::vector<std::string> tags = {}) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(1, 2, 3);
    record.target_platform = "Win64";
    record.file_name = file.empty() ? "" : file.filename().string();
    record.local_file = file.string();
    for (const auto& tag : tags) record.AddTag(tag);
    return record;
  }

  int TitleRows() { return std::stoi(Scalar("select count(*) from software_title")); }
};

TEST_F(SoftwareRecDBTest, FilesRoundTripInWholeParts) {
  // Each case pairs a file size with its expected part sizes. An exact multiple must not leave an
  // empty last part, and one byte more must make a part of size 1.
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {1, {1}},
      {FilePartSize, {FilePartSize}},
      {FilePartSize + 1, {FilePartSize, 1}},
      {2 * FilePartSize + 12345, {FilePartSize, FilePartSize, 12345}},
  };
  unsigned seed = 1;
  for (const auto& [size, parts] : cases) {
    // The file is rewritten under the same name with another seed, so each round has its own
    // content.
    auto source = MakeFile("src.bin", size, ++seed);
    TSoftwareRec record = NewRecord("软件" + std::to_string(size), source);
    std::vector<int> uploadPercents, downloadPercents;
    // The callback runs once per stored part, which the count of percents below relies on: three
    // parts give three calls.
    record.Save(DM->AppDB, Port, [&](const std::string& text, int percent) {
      EXPECT_EQ(text, "正在上传软件");
      uploadPercents.push_back(percent);
    });
    EXPECT_EQ(PartSizes(record.sw_id), parts) << size;
    EXPECT_EQ(uploadPercents.size(), parts.size());

    TSoftwareRec loaded;
    ASSERT_TRUE(loaded.LoadById(DM->AppDB, record.sw_id));
    // LoadById fills the record from the database, and local_file then names the target of the
    // download instead of the source of an upload.
    loaded.local_file = (Folder / "back.bin").string();
    loaded.DownloadFile(DM->AppDB, Port, [&](const std::string& text, int percent) {
      EXPECT_EQ(text, "正在下载软件");
      downloadPercents.push_back(percent);
    });
    EXPECT_EQ(ReadFileBytes(Folder / "back.bin"), ReadFileBytes(source)) << size;
    EXPECT_EQ(downloadPercents.back(), 100);
    // Neither the upload nor the download may leave its transaction open, or the next round would
    // start inside it.
    EXPECT_FALSE(DM->AppDB.InTransaction());
  }
  EXPECT_TRUE(Port.Messages.empty());
}

TEST_F(SoftwareRecDBTest, EmptyFileHasNoPartsAndCannotBeDownloaded) {
  TSoftwareRec record = NewRecord("空文件", MakeFile("empty.bin", 0), {"t"});
  // Saving an empty file succeeds and stores the row and its tags, just without parts. The failure
  // comes only on download, where having no parts means there is no file.
  record.Save(DM->AppDB, Port);
  EXPECT_TRUE(PartSizes(record.sw_id).empty());
  EXPECT_EQ(Scalar("select tags from vwSoftwares"), "t");

  record.local_file = (Folder / "out.bin").string();
  EXPECT_THROW(record.DownloadFile(DM->AppDB, Port), ESilentAbort);
  ASSERT_EQ(Port.Messages.size(), 1u);
  EXPECT_EQ(Port.Messages[0].Request.Text, "数据库中没有软件对应的文件");
  // The target must not be created before parts are known to exist, or the user would be left with
  // an empty file.
  EXPECT_FALSE(std::filesystem::exists(Folder / "out.bin"));
}

TEST_F(SoftwareRecDBTest, UserCorrectableFailuresShowTheirTextAndAbortQuietly) {
  // Run prepares the record and makes the failing call, and Text is the one message the user must
  // see.
  struct TCase {
    std::function<void(TSoftwareRec&)> Run;
    const char* Text;
  };
  // A new record has sw_id 0, which upload and download report as not yet saved. The third case
  // has neither a target name nor an sw_id and expects the message about the name, so that check
  // has to come first.
  const TCase cases[] = {
      {[&](TSoftwareRec& r) { r.local_file = (Folder / "missing").string(); r.Save(DM->AppDB, Port); },
       "指定的文件不存在"},
      {[&](TSoftwareRec& r) { r.local_file = MakeFile("x", 3).string(); r.UploadFile(DM->AppDB, Port); },
       "软件信息还未保存"},
      {[&](TSoftwareRec& r) { r.local_file.clear(); r.DownloadFile(DM->AppDB, Port); }, "没有指定目标文件名"},
      {[&](TSoftwareRec& r) { r.local_file = "x"; r.DownloadFile(DM->AppDB, Port); }, "软件信息还未保存"},
  };
  for (const auto& c : cases) {
    // The port is shared by all cases, so it is emptied to let the size check count this case's
    // messages alone.
    Port.Messages.clear();
    TSoftwareRec record = NewRecord("n", {});
    EXPECT_THROW(c.Run(record), ESilentAbort) << c.Text;
    ASSERT_EQ(Port.Messages.size(), 1u) << c.Text;
    EXPECT_EQ(Port.Messages[0].Request.Text, c.Text);
    EXPECT_EQ(Port.Messages[0].Request.Kind, TMsgKind::Information);
  }
  EXPECT_EQ(TitleRows(), 0) << "a missing source file rolls the whole save back";
}

TEST_F(SoftwareRecDBTest, SaveUpdatesTheSameNameVersionAndPlatformAndKeepsTagOrder) {
  TSoftwareRec first = NewRecord("WPS", MakeFile("a.bin", 10, 1), {"办公", "常用", "b"});
  first.Save(DM->AppDB, Port);
  // Name, version and platform equal those of the first record, so this save must reuse its sw_id
  // and replace its tags, file name and parts. Afterwards the single part is 20 bytes and the one
  // of 10 is gone.
  TSoftwareRec second = NewRecord("WPS", MakeFile("b.bin", 20, 2), {"z", "a"});
  second.Save(DM->AppDB, Port);
  EXPECT_EQ(second.sw_id, first.sw_id);
  EXPECT_EQ(TitleRows(), 1);
  // The view lists tags in the order they were added, "z,a", not sorted.
  EXPECT_EQ(Scalar("select tags from vwSoftwares"), "z,a");
  EXPECT_EQ(Scalar("select file_name from software_title"), "b.bin");
  EXPECT_EQ(PartSizes(first.sw_id), std::vector<std::size_t>{20});

  // An edit (no local file) rewrites row and tags and keeps the parts.
  TSoftwareRec edit;
  ASSERT_TRUE(edit.LoadById(DM->AppDB, first.sw_id));
  EXPECT_EQ(edit.tags, (std::vector<std::string>{"z", "a"}));
  edit.sw_name = "WPS Office";
  edit.ClearTags();
  edit.Save(DM->AppDB, Port);
  // Without tags the view gives NULL, which would turn the whole concat into NULL, so coalesce
  // makes it visible as text.
  EXPECT_EQ(Scalar("select concat(sw_name, '|', coalesce(tags, 'NULL'), '|', sw_version) from vwSoftwares"),
            "WPS Office|NULL|1.2.3");
  EXPECT_EQ(PartSizes(first.sw_id), std::vector<std::size_t>{20});

  // Another platform is another entry.
  TSoftwareRec other = NewRecord("WPS Office", {});
  other.target_platform = "Win32";
  other.Save(DM->AppDB, Port);
  EXPECT_NE(other.sw_id, first.sw_id);
}

TEST_F(SoftwareRecDBTest, TextsRoundTripUnchanged) {
  // The text mixes what could break a statement built or parsed wrongly: both quotes, a backslash,
  // a parameter-like ":name", a comment start and a character of four UTF-8 bytes.
  const std::string odd = "O'Brien \"引号\" back\\slash :name ;-- 😀 张三";
  TSoftwareRec record = NewRecord(odd, MakeFile("odd.bin", 5), {odd, "'", "\\", ":tag0"});
  record.file_name = odd + ".exe";
  record.target_platform = "其它Linux";
  record.Save(DM->AppDB, Port);
  TSoftwareRec loaded;
  ASSERT_TRUE(loaded.LoadById(DM->AppDB, record.sw_id));
  EXPECT_EQ(loaded.sw_name, odd);
  EXPECT_EQ(loaded.file_name, odd + ".exe");
  EXPECT_EQ(loaded.target_platform, "其它Linux");
  EXPECT_EQ(loaded.tags, (std::vector<std::string>{odd, "'", "\\", ":tag0"}));

  std::vector<std::string> tags;
  DM->GetTags(tags);
  // GetTags returns the tags sorted, so the apostrophe comes first and the backslash last, unlike
  // the order kept in the record.
  EXPECT_EQ(tags, (std::vector<std::string>{"'", ":tag0", "O'Brien \"引号\" back\\slash :name ;-- 😀 张三", "\\"}));
  EXPECT_FALSE(loaded.LoadById(DM->AppDB, record.sw_id + 1000));
  EXPECT_EQ(loaded.sw_name, odd) << "a key that is not found leaves the record as it was";
}

TEST_F(SoftwareRecDBTest, VersionZeroTakesTheFileTimeInLocalTextAndUtcNumber) {
  test::TEnvGuard zone("TZ", "Asia/Shanghai");
  // The C library may keep the old zone until tzset reads the changed TZ variable.
  tzset();
  auto file = MakeFile("dated.bin", 7);
  // 2024-05-01 13:45:10 in Shanghai (UTC+8) is 05:45:10 UTC = 1714542310.
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1714542310))));
  TSoftwareRec record = NewRecord("dated", file);
  // Version 0.0.0 makes Save take the version from the file's modification time: the text in local
  // time, the number as UTC seconds.
  record.SetVersion(0, 0, 0);
  record.Save(DM->AppDB, Port);
  EXPECT_EQ(Scalar("select concat(sw_version, '|', version_num) from software_title"),
            "2024-05-01 13:45:10|1714542310");

  // Version 0.0.0 never matches a stored entry: saving again inserts anew.
  TSoftwareRec again = NewRecord("dated", file);
  again.SetVersion(0, 0, 0);
  again.Save(DM->AppDB, Port);
  EXPECT_NE(again.sw_id, record.sw_id);

  TSoftwareRec loaded;
  ASSERT_TRUE(loaded.LoadById(DM->AppDB, record.sw_id));
  // Only the number is read back into the version: 1714542310 splits into 1, 714 and 542310, so
  // the date text is not what VersionText returns.
  EXPECT_EQ(loaded.VersionText(), "1.714.542310");

  // Without a file there is no time to take: the save fails and stores nothing.
  TSoftwareRec noFile = NewRecord("no file", {});
  noFile.SetVersion(0, 0, 0);
  EXPECT_THROW(noFile.Save(DM->AppDB, Port), EAppError);
  EXPECT_EQ(Scalar("select count(*) from software_title where sw_name='no file'"), "0");
  tzset();
}

TEST_F(SoftwareRecDBTest, CreateFindTakesTheNewestOrTheGivenVersion) {
  // The versions are saved as 1, 3, 2, so the newest is neither the first nor the last stored.
  // Version 9 exists only for Win32 and would be found if the platform were ignored.
  for (auto [major, platform] : {std::pair{1, "Win64"}, std::pair{3, "Win64"}, std::pair{2, "Win64"},
                                 std::pair{9, "Win32"}}) {
    TSoftwareRec record = NewRecord("Git", {}, {"v" + std::to_string(major)});
    record.SetVersion(major, 0, 0);
    record.target_platform = platform;
    record.Save(DM->AppDB, Port);
  }
  auto newest = TSoftwareRec::CreateFind(DM->AppDB, "Git", "", "Win64");
  EXPECT_EQ(newest->VersionText(), "3.0.0");
  EXPECT_EQ(newest->tags, std::vector<std::string>{"v3"});
  auto given = TSoftwareRec::CreateFind(DM->AppDB, "Git", "2.0.0", "Win64");
  EXPECT_EQ(given->VersionText(), "2.0.0");
  // A search without a match still returns a record, and sw_id 0 is how the caller tells.
  auto none = TSoftwareRec::CreateFind(DM->AppDB, "Git", "", "Ubuntu/Debian");
  EXPECT_EQ(none->sw_id, 0);
  EXPECT_FALSE(DM->AppDB.InTransaction());
}

TEST_F(SoftwareRecDBTest, AFailedSaveLeavesTheLibraryAsItWas) {
  // A stored entry that a failing save would update.
  TSoftwareRec stored = NewRecord("keep", MakeFile("keep.bin", FilePartSize + 5, 7), {"old"});
  stored.Save(DM->AppDB, Port);
  // Part count, total size and tags are joined into one string, here two parts, FilePartSize + 5
  // bytes and "old", so one comparison after each failure covers them all.
  const std::string before = Scalar(
      "select concat(count(*), '|', coalesce(sum(part_size), 0)) from software_file_data") +
      Scalar("select group_concat(tag) from software_tag");

  struct TCase {
    const char* Name;
    // Runs inside the progress callback at its first call, while Save is still at work, and breaks
    // something the remaining parts need.
    std::function<void(const std::filesystem::path& file)> AfterFirstPart;
  };
  const TCase cases[] = {
      {"progress_callback_throws", [](const auto&) { throw EAppError("用户取消"); }},
      {"file_shrinks_half_way", [](const auto& file) { std::filesystem::resize_file(file, 10); }},
      {"connection_killed_half_way", [this](const auto&) { test::KillSession(DM->AppDB.ThreadId()); }},
  };
  for (const auto& c : cases) {
    // "new entry" takes the insert path and "keep" the update path, where the old parts and tags
    // must come back after the failure.
    for (const std::string name : {"new entry", "keep"}) {
      // The file is made anew for each save because the shrinking case cuts it to 10 bytes. Three
      // parts leave work to do after the first.
      auto file = MakeFile("big.bin", 3 * FilePartSize, 3);
      TSoftwareRec record = NewRecord(name, file, {"new"});
      int calls = 0;
      // The three failures raise different exceptions, so any type is accepted and the stored
      // state is what counts.
      EXPECT_ANY_THROW(record.Save(DM->AppDB, Port, [&](const std::string&, int) {
        if (++calls == 1) c.AfterFirstPart(file);
      })) << c.Name;
      EXPECT_EQ(Scalar("select count(*) from software_title where sw_name='new entry'"), "0") << c.Name;
      EXPECT_EQ(Scalar("select concat(count(*), '|', coalesce(sum(part_size), 0)) from software_file_data") +
                    Scalar("select group_concat(tag) from software_tag"),
                before)
          << c.Name;
      EXPECT_EQ(Scalar("select sw_version from software_title where sw_name='keep'"), "1.2.3");
    }
  }
}

}  // namespace
}  // namespace lanqi
