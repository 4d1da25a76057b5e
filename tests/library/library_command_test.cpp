// lanqi-ops --library-list as a script sees it: its lines, its filters, its exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "library/software_rec.h"
#include "library_cli/library_command.h"
#include "tests/support/library_fixture.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

class LibraryCommandTest : public test::LibraryTest {
 protected:
  TSoftwareRec Store(const std::string& name, int major, const std::string& platform, std::size_t size,
                     const std::vector<std::string>& tags) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(major, 0, 1);
    record.target_platform = platform;
    const fs::path file = MakeFile(name + std::to_string(major) + ".exe", size, static_cast<unsigned>(major));
    record.file_name = file.filename().string();
    record.local_file = file.string();
    for (const std::string& tag : tags) record.AddTag(tag);
    record.Save(DM->AppDB, Port);
    return record;
  }
  // The command's exit code, then its output and its error output.
  std::tuple<int, std::string, std::string> Run(const std::vector<std::string>& args, const TAppConfig& config) {
    std::ostringstream out, err;
    const int code = RunLibraryCommand(args, config, out, err);
    return {code, out.str(), err.str()};
  }
};

TEST_F(LibraryCommandTest, ListsEntriesNewestFirstWithSizeDigestAndTagsAndFilters) {
  const TSoftwareRec old = Store("WinRAR", 6, "Win64", 2 * 1048576 + 5, {"压缩", "工具"});
  const TSoftwareRec newer = Store("WinRAR", 7, "Win64", 10, {});
  const TSoftwareRec zip = Store("7-Zip", 23, "Win32", 1048576, {"压缩"});
  // An entry stored by an earlier client, without a digest: its size from its parts.
  Check.Execute("delete from software_file_digest where sw_id=" + std::to_string(zip.sw_id));
  DM->PublishFile("relay_start", MakeFile("relay", 3).string(), "Win32", "1", 1);
  const auto sha = [this](const std::string& file) { return test::Sha256OfFile(Folder / file); };
  const std::string zipLine = "7-Zip\t" + zip.VersionText() + "\tWin32\t1048576\t-\t压缩\n";
  const std::string newerLine = "WinRAR\t" + newer.VersionText() + "\tWin64\t10\t" + sha("WinRAR7.exe") + "\t\n";
  const std::string oldLine = "WinRAR\t" + old.VersionText() + "\tWin64\t2097157\t" + sha("WinRAR6.exe") + "\t压缩,工具\n";
  for (const auto& [args, lines] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--library-list"}, zipLine + newerLine + oldLine},
           {{"--library-list", "--platform", "Win64"}, newerLine + oldLine},
           {{"--library-list", "--tag", "压缩"}, zipLine + oldLine},
           {{"--library-list", "--tag", "没有", "--tag", "工具", "--platform", "Win64"}, oldLine},
           {{"--library-list", "--platform", "其它Linux"}, ""},
       }) {
    EXPECT_EQ(Run(args, *Config), std::make_tuple(0, lines, std::string())) << args.back();
  }
}

TEST_F(LibraryCommandTest, WrongArgumentsAndAServerThatDoesNotAnswer) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--library-list", "--platform"}, {"--library-list", "--name", "x"}}) {
    const auto [code, out, err] = Run(args, *Config);
    EXPECT_EQ(code, LibraryCommandMisused);
    EXPECT_NE(err.find("用法：lanqi-ops --library-list"), std::string::npos) << err;
  }
  TAppConfig silent((Folder / "silent.cfg").string(), false);
  silent.SetValue("APPDB.SERVER", "127.0.0.1");
  silent.SetValue("APPDB.PORT", "1");
  const auto [code, out, err] = Run({"--library-list"}, silent);
  EXPECT_EQ(code, LibraryCommandFailed);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
}

}  // namespace
}  // namespace lanqi
