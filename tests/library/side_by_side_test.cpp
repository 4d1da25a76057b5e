// Technicians saving at the same moment, each from a program of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "library/db_query.h"
#include "library/software_rec.h"

#include "tests/support/library_fixture.h"
#include "tests/support/run_together.h"

namespace lanqi {
namespace {

using test::LibraryTest;
using test::Sha256OfFile;
namespace fs = std::filesystem;

class SideBySideTest : public LibraryTest {
 protected:
  struct TSave {
    std::string Name;
    fs::path File;
    std::string Tag;
  };
  // Starts one program per argument list, lets them all go at once and returns what each printed.
  std::vector<std::string> RunTogether(const std::vector<std::string>& argumentLists) {
    std::vector<std::string> commands;
    for (const std::string& arguments : argumentLists) commands.push_back(std::string(LIBRARY_SAVE_HELPER) + " go " + arguments);
    return test::RunTogether(Folder.Path(), commands);
  }
  std::vector<std::string> SaveTogether(const std::vector<TSave>& saves) {
    std::vector<std::string> argumentLists;
    for (const TSave& save : saves)
      argumentLists.push_back("save '" + save.Name + "' 4295098368 Win64 '" + save.File.string() + "' '" + save.Tag + "'");
    return RunTogether(argumentLists);
  }
  // The entry of the name is one save's whole: the tag, the parts and the digest of file.
  void ExpectStoredWhole(const std::string& name, const fs::path& file, const std::string& tag) {
    SCOPED_TRACE(name);
    const std::string entry = "(select sw_id from software_title where sw_name='" + name + "')";
    EXPECT_EQ(Scalar("select group_concat(tag) from software_tag where sw_id=" + entry), tag);
    EXPECT_EQ(Scalar("select sha256 from software_file_digest where sw_id=" + entry), Sha256OfFile(file));
    EXPECT_EQ(Scalar("select sum(part_size) from software_file_data where sw_id=" + entry), std::to_string(fs::file_size(file)));
  }
};

TEST_F(SideBySideTest, TwelveNewEntriesSavedTogetherAreAllStoredWhole) {
  std::vector<TSave> saves;
  for (int i = 1; i <= 12; ++i)
    saves.push_back({"各自" + std::to_string(i), MakeFile("e" + std::to_string(i) + ".bin", 2 * 1048576 + 1000 * i, i), "t" + std::to_string(i)});
  // Read on the test command's own server, which runs one test at a time.
  const auto deadlocks = [&] {
    TDBQuery query(Check);
    query.SetSQL("show global status like 'Innodb_deadlocks'");
    query.Open();
    return query.Field(1).AsString();
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Check.Execute("delete from software_title");
    const std::string deadlocksBefore = deadlocks();
    EXPECT_EQ(SaveTogether(saves), std::vector<std::string>(saves.size(), "stored"));
    // The saves never met: none had to run again.
    EXPECT_EQ(deadlocks(), deadlocksBefore);
    EXPECT_EQ(Scalar("select count(*) from software_title"), std::to_string(saves.size()));
    for (const TSave& save : saves) ExpectStoredWhole(save.Name, save.File, save.Tag);
  }
}

TEST_F(SideBySideTest, SavesOfOneNewKeyAtOnceLeaveOneWholeEntry) {
  std::vector<TSave> saves;
  for (int i = 0; i < 12; ++i)
    saves.push_back({"同一软件", MakeFile("f" + std::to_string(i) + ".bin", 1048576 + 100 * i, i + 10), "t" + std::to_string(i)});
  EXPECT_EQ(SaveTogether(saves), std::vector<std::string>(saves.size(), "stored"));
  EXPECT_EQ(Scalar("select count(*) from software_title"), "1");
  // The entry is one save's whole: its file name, tag, parts and digest belong together.
  const std::string fileName = Scalar("select file_name from software_title");
  const std::string index = fileName.substr(1, fileName.find('.') - 1);
  ExpectStoredWhole("同一软件", Folder / fileName, "t" + index);
}

// A save of a key another write holds says that it waits, waits, and then stores its own.
TEST_F(SideBySideTest, ASaveOfAKeyAnotherWriteHoldsSaysSoAndWaitsForIt) {
  TSoftwareRec record;
  record.sw_name = "等待的软件";
  record.SetVersion(1, 0, 0);
  record.target_platform = "Win64";
  record.local_file = MakeFile("w.bin", 1048576 + 3).string();
  record.file_name = "w.bin";
  const std::string key = Scalar("select sha2(concat_ws(char(31), lower('等待的软件'), " + std::to_string(record.VersionNum()) +
                                 ", lower('Win64')), 256)");
  Check.Execute("insert ignore into software_entry_key(entry_key) values('" + key + "')");
  Check.Execute("start transaction");
  Check.Execute("update software_entry_key set saves=saves+1 where entry_key='" + key + "'");
  std::atomic<bool> told{false};
  std::thread save([&] {
    record.Save(DM->AppDB, Port, [&](const std::string& text, int) {
      if (text == "正在等待另一位技术员保存同一软件") told = true;
    });
  });
  for (int i = 0; i < 100 && !told; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(told);
  EXPECT_EQ(Scalar("select count(*) from software_title"), "0") << "nothing stored while it waits";
  Check.Execute("commit");
  save.join();
  EXPECT_EQ(Scalar("select count(*) from software_title"), "1");
}

}  // namespace
}  // namespace lanqi
