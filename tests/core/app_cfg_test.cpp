/*
 * Checks how TAppConfig reads lines of KEY=value, turns them into database parameters and writes
 * them back. The parameter cases go through ParamsOf, which loads each text from a fresh folder;
 * the later tests use a config directly. The constructor's second argument decides when a change
 * reaches the disk: with false it waits for the destructor, with true SetValue writes at once, so
 * some tests close a scope to bring the write about.
 */
#include <gtest/gtest.h>

#include "core/app_cfg.h"
#include "core/app_errors.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::ReadFileBytes;
using test::TTempFolder;
using test::WriteFileBytes;

// The folder is declared before config and so outlives it, which keeps the path valid until the
// config is destroyed.
TDBParams ParamsOf(const std::string& fileContent) {
  TTempFolder folder;
  WriteFileBytes(folder / "a.cfg", fileContent);
  TAppConfig config((folder / "a.cfg").string(), false);
  TDBParams params;
  config.ReadDBParams(params);
  return params;
}

// File is the input, the fields after it the expected result; a case must spell out the defaults
// for keys it leaves out.
struct TDBParamsCase {
  const char* Name;
  const char* File;
  const char* Server;
  std::uint16_t Port;
  const char* Database;
  const char* User;
  const char* Password;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const TDBParamsCase& c, std::ostream* out) { *out << c.Name; }

class DBParamsTest : public ::testing::TestWithParam<TDBParamsCase> {};

// An unusable port leaves the default 3306: 65535 is taken, 65536 and -1 are not. $CEB is
// hexadecimal, 12*256 + 14*16 + 11 = 3307. A blank before the number is accepted, one after it is
// not.
TEST_P(DBParamsTest, ReadsTheConnectionSettings) {
  const auto& c = GetParam();
  TDBParams params = ParamsOf(c.File);
  EXPECT_EQ(params.Server, c.Server);
  EXPECT_EQ(params.Port, c.Port);
  EXPECT_EQ(params.Database, c.Database);
  EXPECT_EQ(params.User, c.User);
  EXPECT_EQ(params.Password, c.Password);
}

// "cGFzcz0xMjM=" is Base64 for "pass=123".
INSTANTIATE_TEST_SUITE_P(
    Cases, DBParamsTest,
    ::testing::Values(
        TDBParamsCase{"empty_file_gives_defaults", "", "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"all_keys", "APPDB.SERVER=db.local\r\nAPPDB.PORT=3307\r\nAPPDB.NAME=lib\r\nAPPDB.USER=tech\r\n"
                                  "APPDB.PASSWORD=cGFzcz0xMjM=\r\n",
                      "db.local", 3307, "lib", "tech", "pass=123"},
        TDBParamsCase{"key_in_small_letters", "appdb.port=3307\n", "127.0.0.1", 3307, "software_lib", "root", ""},
        TDBParamsCase{"blank_before_port", "APPDB.PORT= 3307\n", "127.0.0.1", 3307, "software_lib", "root", ""},
        TDBParamsCase{"tab_before_port", "APPDB.PORT=\t3307\n", "127.0.0.1", 3307, "software_lib", "root", ""},
        TDBParamsCase{"blank_after_port", "APPDB.PORT=3307 \n", "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"hex_port", "APPDB.PORT=$CEB\n", "127.0.0.1", 3307, "software_lib", "root", ""},
        TDBParamsCase{"port_too_large", "APPDB.PORT=65536\n", "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"negative_port", "APPDB.PORT=-1\n", "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"highest_port", "APPDB.PORT=65535\n", "127.0.0.1", 65535, "software_lib", "root", ""},
        TDBParamsCase{"blanks_trimmed", "APPDB.SERVER= \tdb \r\nAPPDB.NAME=  lib  \nAPPDB.USER= u \n", "db", 3306,
                      "lib", "u", ""},
        TDBParamsCase{"empty_values_give_defaults", "APPDB.SERVER=\nAPPDB.NAME=   \nAPPDB.USER=\nAPPDB.PASSWORD=\n",
                      "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"first_of_two_lines_wins", "APPDB.USER=first\nappdb.user=second\n", "127.0.0.1", 3306,
                      "software_lib", "first", ""},
        TDBParamsCase{"padding_missing", "APPDB.PASSWORD=cGFzcz0xMjM\n", "127.0.0.1", 3306, "software_lib", "root",
                      "pass=123"},
        TDBParamsCase{"junk_in_base64_skipped", "APPDB.PASSWORD= cGFz\tcz0x*MjM=\n", "127.0.0.1", 3306,
                      "software_lib", "root", "pass=123"},
        TDBParamsCase{"key_not_trimmed", "APPDB.USER =x\n", "127.0.0.1", 3306, "software_lib", "root", ""},
        TDBParamsCase{"utf8_bom_accepted", "\xEF\xBB\xBF" "APPDB.USER=bom\n", "127.0.0.1", 3306, "software_lib",
                      "bom", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Base64 padding at the end of a password depends on splitting at the first = alone. A missing key
// reads as an empty string, just like a key with no value.
TEST(AppConfigTest, ValueKeepsEverythingAfterTheFirstEquals) {
  TTempFolder folder;
  WriteFileBytes(folder / "a.cfg", "k=a=b==\n");
  TAppConfig config((folder / "a.cfg").string(), false);
  EXPECT_EQ(config.GetValue("K"), "a=b==");
  EXPECT_EQ(config.GetValue("missing"), "");
}

TEST(AppConfigTest, AKeyWrittenTwiceCountsByItsFirstLineAndIsNamed) {
  TTempFolder folder;
  const std::string file = (folder / "a.cfg").string();
  WriteFileBytes(file, "备份服务器地址=gitsrv\nAPPDB.PORT=1\n# note\nappdb.port=2\nAPPDB.Port=3\n备份服务器地址=other\nx=1\n");
  TAppConfig config(file, false);
  EXPECT_EQ(config.GetValue("APPDB.PORT"), "1");
  EXPECT_EQ(config.DuplicateKeysText(), "配置文件“" + file +
                                            "”中有重复的设置：“备份服务器地址”写在第1、6行，只有第1行有效；"
                                            "“APPDB.PORT”写在第2、4、5行，只有第2行有效。请删掉不要的那一行。");
  WriteFileBytes(file, "a=1\nb=2\n");
  EXPECT_EQ(TAppConfig(file, false).DuplicateKeysText(), "");
}

TEST(AppConfigTest, RoundTripKeepsOtherLinesInOrderWithCrLf) {
  TTempFolder folder;
  auto file = folder / "a.cfg";
  // Garbage bytes, a line without "=", an empty line, mixed line ends, a long line and no final line end.
  std::string longLine = "long=" + std::string(100000, 'x');
  // The lone \r after foo=1 is a line end of its own, and last=z has none, so one must be added
  // before new settings follow it.
  WriteFileBytes(file, "\xEF\xBB\xBF# note\r\nbad\xFF\xFE line\n\nfoo=1\r" + longLine + "\n备份服务器地址=old\nlast=z");
  {
    TAppConfig config(file.string(), false);
    // This key exists, so its line is replaced where it stands; the next two are new and go to the
    // end in the order they were set.
    config.SetValue("备份服务器地址", "gitsrv");
    config.SetValue("服务器上的备份路径", "/backup/personal/git");
    config.SetValue("empty", "");
    EXPECT_TRUE(config.Modified());
    EXPECT_EQ(ReadFileBytes(file).substr(0, 3), "\xEF\xBB\xBF") << "nothing is written before destruction";
  }
  // The byte order mark is dropped, while the invalid bytes FF FE come through unaltered.
  EXPECT_EQ(ReadFileBytes(file), "# note\r\nbad\xFF\xFE line\r\n\r\nfoo=1\r\n" + longLine +
                                     "\r\n备份服务器地址=gitsrv\r\nlast=z\r\n服务器上的备份路径=/backup/personal/"
                                     "git\r\nempty=\r\n");
}

// A rewrite would turn \n into \r\n, so equal bytes show that the file was left alone.
TEST(AppConfigTest, UnchangedConfigIsNotWritten) {
  TTempFolder folder;
  auto file = folder / "a.cfg";
  WriteFileBytes(file, "a=1\n");
  { TAppConfig config(file.string(), false); }
  EXPECT_EQ(ReadFileBytes(file), "a=1\n");
  { TAppConfig missing((folder / "none.cfg").string(), false); }
  EXPECT_FALSE(std::filesystem::exists(folder / "none.cfg"));
}

TEST(AppConfigTest, AutoSaveWritesAtOnceAndOwnerOnly) {
  TTempFolder folder;
  auto file = folder / "a.cfg";
  TAppConfig config(file.string(), true);
  config.SetValue("APPDB.PORT", "3307");
  EXPECT_FALSE(config.Modified());
  EXPECT_EQ(ReadFileBytes(file), "APPDB.PORT=3307\r\n");
  auto perms = std::filesystem::status(file).permissions();
  // Any group or other bit fails this: mode 0600 passes, 0640 does not.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

// The parent folder does not exist, so the file cannot be created; Modified staying true is the
// sign that the change is only in memory.
TEST(AppConfigTest, WriteFailureIsSilentAndKeepsTheChange) {
  TTempFolder folder;
  auto file = folder / "missing-folder" / "a.cfg";
  TAppConfig config(file.string(), true);
  EXPECT_NO_THROW(config.SetValue("a", "1"));
  EXPECT_TRUE(config.Modified());
  EXPECT_EQ(config.GetValue("a"), "1");
}

// A folder stands at the path, so there is something to open but no file to read; a path with
// nothing there loads without an error.
TEST(AppConfigTest, UnreadableFileIsAnError) {
  TTempFolder folder;
  std::filesystem::create_directory(folder / "a.cfg");
  EXPECT_THROW(TAppConfig((folder / "a.cfg").string(), false), EAppError);
}

}  // namespace
}  // namespace lanqi
