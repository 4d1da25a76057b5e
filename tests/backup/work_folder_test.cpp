// Making a user's work folder: what the log says and whether the folder is there to use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup/plans/work_folder.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

TEST(WorkFolderTest, MadeKeptOrRefusedAndSaidSo) {
  test::TTempFolder drive;
  std::ofstream(drive.Path() / "a file") << "x";
  struct TCase {
    std::string Folder;
    bool Usable;
    TLogLevel Level;
    std::string Line;
  };
  const std::string made = WorkFolderOf(drive.Path().string(), "张三");
  // The parent of this path is a regular file, so no folder can be created there.
  const std::string underFile = (drive.Path() / "a file" / "李四的工作文件").string();
  // The order matters: the first row creates the folder that the second finds in place. The third
  // path exists too and gets the same warning, but it is a file and so not usable.
  const TCase cases[] = {
      {made, true, llInfo, "目录\"" + made + "\"创建成功"},
      {made, true, llWarn, "目录\"" + made + "\"已经存在，跳过创建"},
      {(drive.Path() / "a file").string(), false, llWarn, "目录\"" + (drive.Path() / "a file").string() + "\"已经存在，跳过创建"},
      {underFile, false, llError, "目录\"" + underFile + "\"创建失败："},
  };
  EXPECT_EQ(made, (drive.Path() / "张三的工作文件").string());
  for (const TCase& c : cases) {
    test::TScriptedUserPort log;
    EXPECT_EQ(CreateWorkFolder(c.Folder, log), c.Usable) << c.Folder;
    ASSERT_EQ(log.LogLines.size(), 1u) << c.Folder;
    EXPECT_EQ(log.LogLines[0].first, c.Level) << c.Folder;
    // Only the start is compared, because after the colon of the failure line comes a reason that
    // depends on the system.
    EXPECT_EQ(log.LogLines[0].second.rfind(c.Line, 0), 0u) << log.LogLines[0].second;
  }
  // Being told twice that the folder is usable is not enough; it must be on disk.
  EXPECT_TRUE(fs::is_directory(made));
}

}  // namespace
}  // namespace lanqi
