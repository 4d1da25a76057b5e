// The library storage of the Windows build against the private MariaDB of the test command.
#include <gtest/gtest.h>

#include "library/file_parts.h"
#include "library/software_rec.h"
#include "tests/support/library_fixture.h"

namespace lanqi {
namespace {

using test::ReadFileBytes;

class LibraryTransferTest : public test::LibraryTest {};

TEST_F(LibraryTransferTest, A20MiBFileGoesUpAndComesBackWholeAndVerified) {
  // A whole multiple of FilePartSize leaves no shorter last part, so 20 equal parts are expected
  // in the database below.
  constexpr std::size_t Size = 20 * FilePartSize;
  // The bytes of std::mt19937 with seed 7 are the same everywhere; this is their SHA-256.
  const std::string expectedSha256 = "81392f7a918f4fd849c83c2e424d83937bb599b84f89f4f5b6888d8f17954484";
  const auto source = MakeFile("setup.bin", Size, 7);

  TSoftwareRec record;
  record.sw_name = "澜启测试软件";
  record.SetVersion(1, 2, 3);
  record.target_platform = "Win64";
  record.file_name = "安装程序.exe";
  record.local_file = source.string();
  int uploadSteps = 0;
  // The callback only counts its calls: one for each part sent, so 20 for this file.
  record.Save(DM->AppDB, Port, [&](const std::string&, int) { ++uploadSteps; });
  EXPECT_EQ(uploadSteps, 20);
  EXPECT_EQ(PartSizes(record.sw_id), std::vector<std::size_t>(20, FilePartSize));
  const std::string id = std::to_string(record.sw_id);
  EXPECT_EQ(Scalar("select sha256 from software_file_digest where sw_id=" + id), expectedSha256);
  EXPECT_EQ(Scalar("select file_size from software_file_digest where sw_id=" + id), std::to_string(Size));
  EXPECT_EQ(Scalar("select file_name from software_title where sw_id=" + id), "安装程序.exe");

  // A fresh record knows only what LoadById reads, so the download depends on what was stored and
  // not on what record still holds in memory.
  TSoftwareRec loaded;
  ASSERT_TRUE(loaded.LoadById(DM->AppDB, record.sw_id));
  loaded.local_file = (Folder / "back.bin").string();
  loaded.DownloadFile(DM->AppDB, Port);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 20 MiB strings when they
  // differ.
  EXPECT_TRUE(ReadFileBytes(Folder / "back.bin") == ReadFileBytes(source)) << "the downloaded bytes differ";
  EXPECT_TRUE(Port.Messages.empty());
}

}  // namespace
}  // namespace lanqi
