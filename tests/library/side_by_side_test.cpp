// Technicians saving at the same moment, each from a program of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
};

TEST_F(SideBySideTest, TwoNewEntriesSavedTogetherAreBothStored) {
  const fs::path a = MakeFile("a.bin", 3 * 1048576 + 5, 1), b = MakeFile("b.bin", 2 * 1048576 + 7, 2);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Check.Execute("delete from software_title");
    EXPECT_EQ(SaveTogether({{"甲软件", a, "甲"}, {"乙软件", b, "乙"}}), (std::vector<std::string>{"stored", "stored"}));
    EXPECT_EQ(Scalar("select group_concat(sw_name order by sw_name) from software_title"), "乙软件,甲软件");
    EXPECT_EQ(Scalar("select count(*) from software_file_digest"), "2");
  }
}

TEST_F(SideBySideTest, SavesOfOneNewKeyAtOnceLeaveOneWholeEntry) {
  std::vector<TSave> saves;
  for (int i = 0; i < 6; ++i)
    saves.push_back({"同一软件", MakeFile("f" + std::to_string(i) + ".bin", 1048576 + 100 * i, i + 10), "t" + std::to_string(i)});
  EXPECT_EQ(SaveTogether(saves), std::vector<std::string>(6, "stored"));
  EXPECT_EQ(Scalar("select count(*) from software_title"), "1");
  // The entry is one save's whole: its file name, tag, parts and digest belong together.
  const std::string fileName = Scalar("select file_name from software_title");
  const std::string index = fileName.substr(1, fileName.find('.') - 1);
  EXPECT_EQ(Scalar("select group_concat(tag) from software_tag"), "t" + index);
  EXPECT_EQ(Scalar("select sha256 from software_file_digest"), Sha256OfFile(Folder / fileName));
  EXPECT_EQ(Scalar("select sum(part_size) from software_file_data"), std::to_string(fs::file_size(Folder / fileName)));
}

TEST_F(SideBySideTest, PublishingOneBuildFromSeveralComputersAtOnceKeepsOneHiddenEntry) {
  std::vector<std::string> argumentLists;
  for (int i = 0; i < 4; ++i)
    argumentLists.push_back("publish 澜启测试发行版 Win64 '" +
                            MakeFile("build" + std::to_string(i) + ".exe", 1048576 + i, i + 20).string() + "'");
  EXPECT_EQ(RunTogether(argumentLists), std::vector<std::string>(4, "stored"));
  EXPECT_EQ(Scalar("select count(*) from software_title where is_visible=0"), "1");
  const std::string fileName = Scalar("select file_name from software_title");
  EXPECT_EQ(Scalar("select sha256 from software_file_digest"), Sha256OfFile(Folder / fileName));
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
