// lanqi-ops --library-list as a script sees it: its lines, its filters, its exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "core/app_def.h"
#include "library/software_rec.h"
#include "library_cli/library_command.h"
#include "tests/support/library_fixture.h"
#include "tests/support/line_stream.h"
#include "tests/support/release_signing.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// Runs the command inside the test process with string streams for its two outputs, against
// entries that DM stores the way the dialog does.
class LibraryCommandTest : public test::LibraryTest {
 protected:
  TSoftwareRec Store(const std::string& name, int major, const std::string& platform, std::size_t size,
                     const std::vector<std::string>& tags) {
    TSoftwareRec record;
    record.sw_name = name;
    // Gives versions such as 6.0.1 for major 6, the text that the download test passes to
    // --version.
    record.SetVersion(major, 0, 1);
    record.target_platform = platform;
    // The major number is part of the file name, "WinRAR" and 7 giving WinRAR7.exe, so several
    // versions can lie side by side in Folder and a test can find the source again to compare
    // digests.
    const fs::path file = MakeFile(name + std::to_string(major) + ".exe", size, static_cast<unsigned>(major));
    record.file_name = file.filename().string();
    record.local_file = file.string();
    for (const std::string& tag : tags) record.AddTag(tag);
    // Save gives the record its sw_id, which callers use to reach the stored rows, so the record
    // is returned only after it.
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
  // Published builds are hidden, so relay_start is in none of the expected lists below, not even
  // the unfiltered one.
  DM->PublishFile("relay_start", MakeFile("relay", 3).string(), "Win32", "1", 1);
  const auto sha = [this](const std::string& file) { return test::Sha256OfFile(Folder / file); };
  // The columns are name, version, platform, size, digest and tags, separated by tabs. A missing
  // digest shows as "-", while an entry without tags keeps its last tab with nothing after it, so
  // a script can count on six columns.
  const std::string zipLine = "7-Zip\t" + zip.VersionText() + "\tWin32\t1048576\t-\t压缩\n";
  const std::string newerLine = "WinRAR\t" + newer.VersionText() + "\tWin64\t10\t" + sha("WinRAR7.exe") + "\t\n";
  const std::string oldLine = "WinRAR\t" + old.VersionText() + "\tWin64\t2097157\t" + sha("WinRAR6.exe") + "\t压缩,工具\n";
  // Several --tag values widen the choice: no entry has 没有, yet 工具 still brings the old WinRAR.
  // --platform narrows it further. A filter that matches nothing is a success with empty output
  // and exit code 0, not a failure.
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
  // First an option without its value, then one that the listing does not know. Both must end in
  // the usage text and the code for misuse, which a script can tell from the code for a failed
  // connection below.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--library-list", "--platform"}, {"--library-list", "--name", "x"}}) {
    const auto [code, out, err] = Run(args, *Config);
    EXPECT_EQ(code, LibraryCommandMisused);
    EXPECT_NE(err.find("用法：\n  lanqi-ops --library-list"), std::string::npos) << err;
  }
  TAppConfig silent((Folder / "silent.cfg").string(), false);
  silent.SetValue("APPDB.SERVER", "127.0.0.1");
  // Port 1 refuses the connection at once, so the case does not have to sit out a timeout.
  silent.SetValue("APPDB.PORT", "1");
  const auto [code, out, err] = Run({"--library-list"}, silent);
  EXPECT_EQ(code, LibraryCommandFailed);
  // Standard output stays empty on failure, so a script that reads it never takes the error text
  // for an entry.
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
}

TEST_F(LibraryCommandTest, UploadStoresAsTheDialogDoesAndRefusesWhatTheDialogRefuses) {
  const fs::path file = MakeFile("7z2301-x64.exe", 2 * 1048576 + 3);
  // The loop further down replaces values by their position: 1 is the file, 3 the name, 5 the
  // version, 7 the platform. An argument added in front of these shifts them, and the cases would
  // then test something else.
  const std::vector<std::string> upload{"--library-upload", file.string(), "--name", "7-Zip", "--version", "23.1.0",
                                        "--platform", "Win64", "--tag", "压缩", "--tag", "工具"};
  const auto [stored, quiet, progress] = Run(upload, *Config);
  EXPECT_EQ(stored, LibraryCommandDone);
  // Progress goes to the error output, which leaves standard output free for results.
  EXPECT_EQ(quiet, "");
  EXPECT_NE(progress.find("正在上传软件 100%"), std::string::npos) << progress;
  EXPECT_EQ(Scalar("select concat(sw_name, '|', sw_version, '|', target_platform, '|', file_name) from software_title"),
            "7-Zip|23.1.0|Win64|7z2301-x64.exe");
  EXPECT_EQ(Scalar("select group_concat(tag order by tag_no) from software_tag"), "压缩,工具");
  EXPECT_EQ(Scalar("select sha256 from software_file_digest"), test::Sha256OfFile(file));
  // Exactly one audit row, saying "upload": a second one would show up in the joined text.
  EXPECT_EQ(Scalar("select group_concat(a.action) from software_audit a join software_title t on t.sw_id = a.sw_id"), "上传");

  // Each case spoils one value of the upload that has just worked, so the refusal can only come
  // from that value. Even the missing file counts as misuse, not as a failed command.
  for (const auto& [what, changed] : std::vector<std::pair<std::string, std::pair<std::size_t, std::string>>>{
           {"no such file", {1, (Folder / "missing.exe").string()}}, {"a version of two parts", {5, "23.1"}},
           {"a version beyond the boxes", {5, "1000.0.0"}}, {"another platform", {7, "Win95"}}, {"an empty name", {3, ""}}}) {
    std::vector<std::string> args = upload;
    args[changed.first] = changed.second;
    const auto [code, out, err] = Run(args, *Config);
    EXPECT_EQ(code, LibraryCommandMisused) << what;
    EXPECT_FALSE(err.empty()) << what;
  }
  EXPECT_EQ(Scalar("select count(*) from software_title"), "1") << "nothing else was stored";
}

TEST_F(LibraryCommandTest, DownloadTakesTheNewestOrTheGivenVersionWholeAndChecksTheProgramsOwnBuilds) {
  Store("WinRAR", 6, "Win64", 3 * 1048576 + 1, {});
  // Large enough that a cut near its start cannot be bridged by the network buffers.
  const TSoftwareRec newest = Store("WinRAR", 7, "Win64", 80 * 1048576 + 7, {});
  const fs::path target = Folder / "out" / "winrar.exe";
  fs::create_directories(target.parent_path());
  const auto download = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"--library-download", "WinRAR", "--platform", "Win64", "--to", target.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, *Config);
  };
  // Without --version the newest is taken, here 7.0.1. The next call overwrites the same target
  // with 6.0.1, and that is the content the failed request for 9.9.9 must leave alone.
  EXPECT_EQ(std::get<0>(download({})), 0);
  EXPECT_EQ(test::Sha256OfFile(target), test::Sha256OfFile(Folder / "WinRAR7.exe"));
  EXPECT_EQ(std::get<0>(download({"--version", "6.0.1"})), 0);
  EXPECT_EQ(test::Sha256OfFile(target), test::Sha256OfFile(Folder / "WinRAR6.exe"));

  // Nothing of that version: the file stays as it was.
  const auto [code, out, err] = download({"--version", "9.9.9"});
  EXPECT_EQ(code, LibraryCommandFailed);
  EXPECT_NE(err.find("软件库中没有“WinRAR”（Win64，版本9.9.9）"), std::string::npos) << err;
  EXPECT_EQ(test::Sha256OfFile(target), test::Sha256OfFile(Folder / "WinRAR6.exe"));

  // A connection killed in the middle: the download goes on where it was and arrives whole.
  std::ostringstream out2;
  bool killed = false;
  // The command writes a line with "%" for its progress, which is the sign that parts are
  // arriving. The flag limits the kill to one; later progress lines must pass so that the download
  // can finish.
  test::TLineStream err2([&](const std::string& line) {
    if (killed || line.find('%') == std::string::npos) return;
    killed = true;
    // The command opens its own connection, whose id the test cannot ask for, so the session is
    // found by the statement it is running. The pattern has to follow the text of the download's
    // select. The lookup does not find itself, since its own text starts with "select id".
    test::KillSession(std::stoul(Scalar("select id from information_schema.processlist where info like "
                                        "'select part_no, file_data from software_file_data%' limit 1")));
  });
  EXPECT_EQ(RunLibraryCommand({"--library-download", "WinRAR", "--platform", "Win64", "--to", target.string()}, *Config,
                              out2, err2),
            0);
  EXPECT_TRUE(killed);
  EXPECT_EQ(test::Sha256OfFile(target), test::Sha256OfFile(Folder / newest.file_name));

  // The program's own builds come only with the publisher's signature.
  const fs::path tool = Folder / "relay_start";
  test::WriteFileBytes(tool, "tool");
  // Signed before publishing, because PublishFile stores the signature along with the file. Name,
  // platform and version are the same in both calls.
  test::SignForRelease(tool, UpgradeToolEntryName, "Win32", "2024-01-01 00:00:00");
  DM->PublishFile(UpgradeToolEntryName, tool.string(), "Win32", "2024-01-01 00:00:00", 1704067200);
  const std::vector<std::string> fetchTool{"--library-download", UpgradeToolEntryName, "--platform", "Win32", "--to",
                                           (Folder / "out" / "tool").string()};
  EXPECT_EQ(std::get<0>(Run(fetchTool, *Config)), 0);
  EXPECT_EQ(test::ReadFileBytes(Folder / "out" / "tool"), "tool");
  // The good copy must go first, or the last check would find it and could not tell whether the
  // refused download wrote anything.
  fs::remove(Folder / "out" / "tool");
  // Only the signature rows go; the stored bytes are the ones that were accepted a moment ago. The
  // refusal is therefore about the signature alone.
  Check.Execute("delete from software_file_signature");
  const auto [refused, nothing, why] = Run(fetchTool, *Config);
  EXPECT_EQ(refused, LibraryCommandFailed);
  EXPECT_NE(why.find("没有发布者的签名"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(Folder / "out" / "tool"));
}

}  // namespace
}  // namespace lanqi
