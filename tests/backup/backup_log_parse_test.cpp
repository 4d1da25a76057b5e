// The backup history's reading of git's log, whatever comes before it.
#include <gtest/gtest.h>

#include "backup/restore/backup_history.h"

namespace lanqi {
namespace {

TEST(BackupLogParseTest, SkipsWhatComesBeforeTheFirstRecordAndCountsChangedFiles) {
  const std::string id(40, 'a'), other(40, 'b');
  // git's raw lines: ":OLDMODE NEWMODE OLDID NEWID STATUS<TAB>path".
  const auto raw = [&](const char* status, const std::string& path) {
    return ":100644 100644 " + other + " " + id + " " + status + "\t" + path + "\n";
  };
  const std::string output = "欢迎 from a login profile\n" + raw("M", "not counted") +
                             "\x01" + id + "\x1f" "2024-03-01 09:00:00\x1f" "人工备份\n\n" + raw("M", "a.txt") +
                             raw("A", "picture.png") +
                             // A chunked file that changed: two of its chunks and its manifest.
                             raw("M", "邮件/收件箱.pst.lanqi-chunks/00000003") + raw("D", "邮件/收件箱.pst.lanqi-chunks/00000004") +
                             raw("M", "邮件/收件箱.pst.lanqi-chunks/manifest") +
                             "\x01" + other + "\x1f" "2024-02-29 23:59:59\x1f\n\n" + raw("A", "子目录/c.txt");
  const auto records = ParseBackupLog(output);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Commit, id);
  EXPECT_EQ(records[0].Time, "2024-03-01 09:00:00");
  EXPECT_EQ(records[0].Message, "人工备份");
  EXPECT_EQ(records[0].ChangedFiles, 3);
  EXPECT_EQ(records[1].Message, "");
  EXPECT_EQ(records[1].ChangedFiles, 1);
}

}  // namespace
}  // namespace lanqi
