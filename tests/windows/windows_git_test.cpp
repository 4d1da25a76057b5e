// The backup engine's git layer as Windows code, against git for Windows and the stand-ins of its
// POSIX side: Git's bash in a work folder of a Chinese name, a Windows path as a script's redirect
// target, the engine's settings over Git for Windows' system configuration (CRLF kept), and one
// `git cat-file --batch` talked to in turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/git/blob_reader.h"
#include "backup/git/os_utils.h"
#include "backup/git/work_repo.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/machine.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// The test's Git folder as Windows names it, on Wine's drive of the root.
std::string TestGitFolder() {
  std::string folder = std::string("Z:") + LANQI_TEST_GIT_FOLDER;
  for (char& c : folder)
    if (c == '/') c = '\\';
  return folder;
}

class WindowsGitTest : public ::testing::Test {
 protected:
  test::TTempFolder Temp;
};

TEST_F(WindowsGitTest, TheEngineFindsGitAndRunsItThroughGitsBash) {
  ASSERT_TRUE(IsGitInstalled());
  EXPECT_EQ(GetGitFolder(), TestGitFolder() + "\\");
  EXPECT_EQ(GetGitVersion().substr(0, 2), "2.");
  const TGitResult found = RunInGitBash(PathToUtf8(Temp.Path()), "command -v git; git --exec-path");
  ASSERT_TRUE(found) << found.Output;
  EXPECT_NE(found.Output.find(LANQI_TEST_GIT_FOLDER), std::string::npos) << "Git's own git first: " << found.Output;
}

TEST_F(WindowsGitTest, AWorkFolderCommitsItsFilesAsTheyAreAndReadsThemBack) {
  const fs::path folder = Temp.Path() / PathFromUtf8("张三的工作文件");
  fs::create_directories(folder);
  const TWorkRepo repo(PathToUtf8(folder));
  const TGitResult made = repo.Run("git init -q && git config user.email t@example.invalid && git config user.name 测试");
  ASSERT_TRUE(made) << made.Output;
  EXPECT_EQ(PathFromUtf8(repo.GitDirPath()), folder / ".git") << repo.GitDirPath();
  const std::string crlf = "第一行\r\nsecond line\r\n";
  std::ofstream(folder / PathFromUtf8("报告.txt"), std::ios::binary) << crlf;
  // A Windows path as the target of a redirect in the script.
  const std::string list = PathToUtf8(Temp.Path() / "status.txt");
  const TGitResult committed = repo.Run("git add -A && " + CommitCommand("备份") + " && git ls-files -z > " + ShellQuote(list));
  ASSERT_TRUE(committed) << committed.Output;
  std::ifstream listed(PathFromUtf8(list), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(listed), {}), std::string("报告.txt", 10) + '\0');

  const TGitResult named = repo.Run("git rev-parse HEAD:报告.txt");
  ASSERT_TRUE(named) << named.Output;
  const std::string blob = TrimBlanksAndControls(named.Output);
  TBlobReader reader(repo);
  std::string bytes, problem;
  ASSERT_TRUE(reader.ReadWhole(blob, bytes, problem)) << problem;
  EXPECT_EQ(bytes, crlf) << "Git for Windows' core.autocrlf=true does not change what the backup stores";
  EXPECT_FALSE(reader.ReadWhole(std::string(40, '0'), bytes, problem)) << "a missing blob fails alone";
  ASSERT_TRUE(reader.ReadWhole(blob, bytes, problem)) << problem;
}

}  // namespace
}  // namespace lanqi
