// The Git set-up's steps and their states, with stand-in Git programs, installer and uninstaller
// in a folder of the test's own (the only one on PATH), the user's profile in another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "backup/setup/git_setup.h"
#include "backup/setup/git_templates.h"
#include "core/app_errors.h"
#include "platform/digest.h"
#include "platform/machine.h"
#include "tests/support/env_guard.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using S = TStepState;
using TStates = std::vector<TStepState>;

void WriteScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

class GitSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Home());
    std::ofstream(Tools.Path() / "user_key") << "key";
    Config.SetValue("备份身份邮箱", "backup@example.invalid");
    Config.SetValue("备份服务器局域网地址", "192.168.1.20");
    Config.SetValue("备份服务器外网地址", "backup.example.invalid");
    Config.SetValue("备份服务器主机公钥", "AAAA");
    Config.SetValue("备份服务器密钥文件", (Tools.Path() / "user_key").string());
  }
  fs::path Home() const { return Profile.Path() / "home"; }
  fs::path GitCmd() const { return Tools.Path() / "Git" / "cmd"; }
  // A Git that answers its version, in the folder layout of Git for Windows.
  void PlaceGit() const { WriteScript(GitCmd() / "git", "echo git version 9.9.9\n"); }
  // Runs the set-up and returns the final state of each step; what it raised goes to raised.
  TStates Run(const std::function<std::string()>& download, std::string* raised = nullptr) {
    Changes.clear();
    TGitSetup setup(
        Config, Port, GetWinPlatform(), [download](TUserPort&) { return download(); }, [this] { return ServerProblem; },
        [this](TGitSetupStep step, TStepState state) { Changes.emplace_back(step, state); });
    try {
      setup.Run();
    } catch (const ESilentAbort&) {
      if (raised) *raised = "abort";
    } catch (const std::exception& error) {
      if (raised) *raised = error.what();
    }
    Git = setup.InstalledGit();
    TStates states;
    for (std::size_t i = 0; i < GitSetupStepCount; ++i) states.push_back(setup.State(static_cast<TGitSetupStep>(i)));
    return states;
  }

  test::TTempFolder Tools, Profile;
  test::TEnvGuard HomeGuard{"HOME", Home().string()};
  test::TEnvGuard PathGuard{"PATH", GitCmd().string()};
  TAppConfig Config{(Profile.Path() / "app.cfg").string(), false};
  test::TScriptedUserPort Port;
  std::vector<std::pair<TGitSetupStep, TStepState>> Changes;
  TInstalledGit Git;
  std::string ServerProblem;  // what the server check finds
};

TEST_F(GitSetupTest, AGitThatStaysOnlyGetsItsSettings) {
  PlaceGit();
  Port.MessageAnswers = {TMsgResult::No};
  EXPECT_EQ(Run([]() -> std::string { throw EAppError("not asked to download"); }),
            (TStates{S::Skipped, S::Skipped, S::Skipped, S::Succeeded, S::Succeeded, S::Succeeded}));
  EXPECT_EQ(Git.Version, "9.9.9");
  EXPECT_TRUE(fs::exists(Home() / ".gitconfig"));
  EXPECT_TRUE(fs::exists(Home() / ".ssh" / "GIT_USER_KEY"));
  // Each step that works is seen running before its outcome.
  const auto configure = std::find(Changes.begin(), Changes.end(), std::pair{TGitSetupStep::ConfigureGit, S::Running});
  ASSERT_NE(configure, Changes.end());
  EXPECT_EQ(*(configure + 1), std::pair(TGitSetupStep::ConfigureGit, S::Succeeded));
  EXPECT_EQ(Port.Messages.back().Request.Text, "恭喜，Git已经安装并配置成功");

  // A missing deployment value fails its step and leaves the later ones pending.
  Config.SetValue("备份身份邮箱", "");
  Port.MessageAnswers = {TMsgResult::No};
  std::string raised;
  EXPECT_EQ(Run([] { return std::string(); }, &raised),
            (TStates{S::Skipped, S::Skipped, S::Skipped, S::Failed, S::Pending, S::Pending}));
  EXPECT_NE(raised.find("备份身份邮箱"), std::string::npos) << raised;

  // A server that does not answer through the settings fails their step: no success is claimed.
  Config.SetValue("备份身份邮箱", "backup@example.invalid");
  ServerProblem = "无法连接备份服务器“gitsrv”：请检查备份服务器的地址和网络后再试。ssh: connect to host";
  Port.Messages.clear();
  Port.MessageAnswers = {TMsgResult::No};
  EXPECT_EQ(Run([] { return std::string(); }, &raised),
            (TStates{S::Skipped, S::Skipped, S::Skipped, S::Succeeded, S::Failed, S::Pending}));
  EXPECT_NE(raised.find(ServerProblem), std::string::npos) << raised;
  for (const auto& message : Port.Messages) EXPECT_NE(message.Request.Text, "恭喜，Git已经安装并配置成功");
}

TEST(GitTemplatesTest, TheServersAddressMayNameItsAccountAndPort) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      // the address, the gitsrv block's lines from HostName on, its known_hosts name
      {"192.168.1.20", "HostName 192.168.1.20\n    User git\n    Port 22\n", "192.168.1.20 "},
      {"backup@10.0.0.5:2222", "HostName 10.0.0.5\n    User backup\n    Port 2222\n", "[10.0.0.5]:2222 "},
      {"[fd00::5]:2222", "HostName fd00::5\n    User git\n    Port 2222\n", "[fd00::5]:2222 "},
      {"fd00::5", "HostName fd00::5\n    User git\n    Port 22\n", "fd00::5 "},
  };
  test::TTempFolder folder;
  TAppConfig config{(folder.Path() / "app.cfg").string(), false};
  config.SetValue("备份身份邮箱", "backup@example.invalid");
  config.SetValue("备份服务器外网地址", "backup.example.invalid");
  config.SetValue("备份服务器主机公钥", "AAAA");
  for (const auto& [address, block, known] : rows) {
    config.SetValue("备份服务器局域网地址", address);
    const TGitTemplates templates = MakeGitTemplates(config);
    EXPECT_EQ(templates.SshConfig.rfind(std::string("host \"gitsrv\"\n    ") + block, 0), 0u) << templates.SshConfig;
    EXPECT_EQ(templates.SshKnownHosts.rfind(known, 0), 0u) << templates.SshKnownHosts;
    EXPECT_NE(templates.SshKnownHosts.find("\n[backup.example.invalid]:65522 "), std::string::npos) << address;
  }
  config.SetValue("备份服务器局域网地址", "@10.0.0.5");
  EXPECT_THROW(MakeGitTemplates(config), EAppError);
}

TEST_F(GitSetupTest, RemovingDownloadingAndInstallingGit) {
  // The uninstaller beside Git's folders removes it; the installer puts it back.
  PlaceGit();
  WriteScript(Tools.Path() / "Git" / "unins000", "/bin/rm '" + (GitCmd() / "git").string() + "'\n");
  const fs::path installer = Tools.Path() / "downloaded" / "Git-9.9.9.sh";
  const auto download = [&] {
    WriteScript(installer, "echo \"$@\" > '" + (Tools.Path() / "switches").string() +
                               "'\n/bin/mkdir -p '" + GitCmd().string() + "'\nprintf '#!/bin/sh\\necho git version 9.9.9\\n' > '" +
                               (GitCmd() / "git").string() + "'\n/bin/chmod +x '" + (GitCmd() / "git").string() + "'\n");
    return installer.string();
  };
  // The administrator names the installer they checked (in upper case, among others).
  download();
  std::string digest = FileSha256(installer.string());
  std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  Config.SetValue("Git安装包SHA256", std::string(64, '0') + ", " + digest);
  Port.MessageAnswers = {TMsgResult::Yes};
  EXPECT_EQ(Run(download), (TStates{S::Succeeded, S::Succeeded, S::Succeeded, S::Succeeded, S::Succeeded, S::Succeeded}));
  EXPECT_EQ(Git.Version, "9.9.9");
  EXPECT_FALSE(fs::exists(installer)) << "the installer is deleted";

  // Without Git and without a download nothing is installed; an installer that fails says so.
  fs::remove(GitCmd() / "git");
  std::string raised;
  EXPECT_EQ(Run([]() -> std::string { Abort(); }, &raised),
            (TStates{S::Skipped, S::Failed, S::Pending, S::Pending, S::Pending, S::Pending}));
  EXPECT_EQ(raised, "abort");
  const auto failing = [&] {
    WriteScript(installer, "exit 3\n");
    Config.SetValue("Git安装包SHA256", FileSha256(installer.string()));
    return installer.string();
  };
  EXPECT_EQ(Run(failing, &raised), (TStates{S::Skipped, S::Succeeded, S::Failed, S::Pending, S::Pending, S::Pending}));
  EXPECT_FALSE(Git.Present());
  EXPECT_FALSE(fs::exists(installer)) << "also after a failed installation";

  // An installer nobody named never runs: whoever can write to the library cannot run code on
  // every desktop with the rights to install for all.
  const auto replaced = [&] {
    WriteScript(installer, "touch '" + (Tools.Path() / "ran").string() + "'\n");
    return installer.string();
  };
  EXPECT_EQ(Run(replaced, &raised), (TStates{S::Skipped, S::Succeeded, S::Failed, S::Pending, S::Pending, S::Pending}));
  EXPECT_FALSE(fs::exists(Tools.Path() / "ran"));
  EXPECT_FALSE(fs::exists(installer));
  EXPECT_NE(Port.Messages.back().Request.Text.find("不是管理员认可的，没有运行它"), std::string::npos)
      << Port.Messages.back().Request.Text;

  // A Git without its uninstaller is not removed: the user is told to do it by hand.
  PlaceGit();
  fs::remove(Tools.Path() / "Git" / "unins000");
  Port.MessageAnswers = {TMsgResult::Yes};
  EXPECT_EQ(Run(download, &raised), (TStates{S::Failed, S::Pending, S::Pending, S::Pending, S::Pending, S::Pending}));
  EXPECT_EQ(Port.Messages.back().Request.Text, "没有找到卸载Git的可执行文件，自动卸载失败。请手工卸载。");
}

}  // namespace
}  // namespace lanqi
