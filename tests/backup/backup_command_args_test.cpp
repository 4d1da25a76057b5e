// The backup commands' answers that need no server: wrong arguments, a user without a plan,
// paths outside the work folder in this system's forms, and a computer without Git.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "backup/cli/backup_command.h"
#include "backup/plans/bkup_plan.h"
#include "core/utf8_path.h"
#include "tests/support/app_data_home.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// Gives each test a stored plan for the user zhou and runs the commands in this process, with
// their output caught in strings.
class BackupCommandArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plan is stored through objects that are gone when SetUp returns, so a command can find
    // it only in what they left behind.
    fs::create_directories(WorkFolder());
    TdmLocalDB localDB;
    TBkupPlans plans(localDB, false);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "zhou";
    plan->BkupPath = PathToUtf8(WorkFolder());
    plans.Add(std::move(plan));
    plans.Save();
  }
  fs::path WorkFolder() const { return Root.Path() / "zhou的文件"; }

  struct TRun {
    int Code = -1;
    std::string Out, Err;
  };
  TRun Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunBackupCommand(args, Config, out, err);
    return {code, out.str(), err.str()};
  }

  // Declared first because DataHome and Config build their paths from it; members are destroyed in
  // reverse order, so the folder also outlasts both.
  test::TTempFolder Root;
  test::TAppDataHome DataHome{Root.Path() / "data"};
  TAppConfig Config{PathToUtf8(Root.Path() / "none.cfg"), false};
};

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += arg + " ";
  return text;
}

TEST_F(BackupCommandArgsTest, WrongArgumentsShowTheUsage) {
  // Covers a missing or surplus user, a time that cannot be read, an option without its value and
  // an unknown one. Repeating an option is misuse even when both values are equal, as with --at.
  const std::vector<std::string> rows[] = {
      {"--list-backups"},
      {"--list-backups", "zhou", "more"},
      {"--restore"},
      {"--restore", "zhou", "--at", "yesterday"},
      {"--restore", "zhou", "--at", "2030-01-01 10:00", "--at", "2030-01-01 10:00"},
      {"--restore", "zhou", "--to"},
      {"--restore", "zhou", "--to", "a", "--to", "b"},
      {"--restore", "zhou", "--everything"},
  };
  for (const auto& args : rows) {
    const TRun run = Run(args);
    EXPECT_EQ(run.Code, BackupCommandMisused) << Joined(args);
    // The usage goes to the error stream only, so a script reading the output gets nothing.
    EXPECT_EQ(run.Out, "") << Joined(args);
    EXPECT_NE(run.Err.find("用法："), std::string::npos) << run.Err;
  }
}

TEST_F(BackupCommandArgsTest, WhatCannotBeRestoredIsRefusedBeforeTheServerIsAsked) {
  // An absolute path beside the work folder, under the same root.
  const std::string outside = PathToUtf8(Root.Path() / "别处" / "a.txt");
  // Each reason is a fragment to be found in the message. The third row joins its path with the
  // system's own separator. The last one goes down one folder and up two, ending beside the work
  // folder, so a path that begins inside is refused as well.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--list-backups", "nobody"}, "这台电脑上没有用户\"nobody\"的备份计划"},
      {{"--restore", "zhou", outside}, "\"" + outside + "\"不在工作文件目录"},
      {{"--restore", "zhou", PathToUtf8(fs::path("..") / "a.txt")}, "不在工作文件目录"},
      {{"--restore", "zhou", "资料/../../a.txt"}, "不在工作文件目录"},
  };
  for (const auto& [args, reason] : rows) {
    const TRun run = Run(args);
    // These arguments are well formed, so the code is the one for failure, not for misuse.
    EXPECT_EQ(run.Code, BackupCommandFailed) << Joined(args);
    EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
  }
}

TEST_F(BackupCommandArgsTest, WithoutGitTheReasonIsGiven) {
  // With PATH empty no git can be found through it. The plan for zhou exists and a.txt lies within
  // the work folder, so neither earlier refusal applies.
  const test::TEnvGuard path("PATH", std::string());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list-backups", "zhou"},
                                               std::vector<std::string>{"--restore", "zhou", "a.txt"}}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.Code, BackupCommandFailed) << Joined(args);
    // Compared whole, so nothing else may be reported before or after the reason.
    EXPECT_EQ(run.Err, "这台电脑尚未安装Git软件，无法读取备份\n") << Joined(args);
  }
}

}  // namespace
}  // namespace lanqi
