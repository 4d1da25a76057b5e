// Keys per user on the restricted server: first come, first served; a user's key reaches that
// user's repository alone; the shared key no longer reaches it; sshd is offered each key with its
// forced command; the administrator's removal lets a new computer register.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using C = TServerCommand;
const std::string KeyA = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKXAiqV3yNJzhnm2KJYxGp3YUp6Q5fzbO7AfBBtajJwA";
const std::string KeyA2 = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIF1yyt0mYc2x7ysq8mYAdvrzyBXjO0dX7Cyz0Jx7sWkP";

class UserKeysTest : public ::testing::Test {
 protected:
  std::string Base() const { return (Root.Path() / "git").string(); }
  // The shell as sshd starts it for a key with options; its output and then "exit N".
  std::string Shell(const std::string& options, const std::string& line = "") {
    const std::string command = line.empty() ? "" : "SSH_ORIGINAL_COMMAND=" + ShellQuote(line) + " ";
    return test::ShellOutput(command + ShellQuote(BACKUP_SHELL) + " --base " + ShellQuote(Base()) + options +
                             "; echo \"exit $?\"");
  }
  std::string Send(const std::string& options, C command, const std::string& user, const std::string& key = "") {
    return Shell(options, ServerCommandLine(command, {Base(), user, "", "", key}));
  }
  void SetUp() override {
    std::filesystem::create_directories(Base());
    for (const char* user : {"alice", "bob"}) test::ShellOutput("git init -q --bare " + ShellQuote(Base() + "/" + user + ".git"));
  }
  test::TTempFolder Root;
};

TEST_F(UserKeysTest, FirstComeFirstServedAndEachKeyReachesItsOwnRepositoryAlone) {
  EXPECT_EQ(Send("", C::Features, ""), std::string(ServerFeatureKeys) + "\nexit 0\n");
  EXPECT_TRUE(Send("", C::RegisterKey, "alice", KeyA).ends_with("exit 0\n"));
  EXPECT_EQ(Send("", C::RegisterKey, "alice", KeyA), "exit 0\n") << "the same computer again";
  const std::string second = Send("", C::RegisterKey, "alice", KeyA2);
  EXPECT_TRUE(second.starts_with("lanqi-backup-shell: ") && second.ends_with("exit 1\n")) << second;

  // The shared key: bob's repository as before, alice's no more, the overview still.
  EXPECT_EQ(Send("", C::TestRepo, "bob"), "exit 0\n");
  EXPECT_TRUE(Send("", C::TestRepo, "alice").ends_with("exit 1\n"));
  EXPECT_TRUE(Send("", C::ReadHead, "alice").starts_with("lanqi-backup-shell: "));
  EXPECT_TRUE(Send("", C::ListUsers, "").ends_with("exit 0\n"));

  // alice's key: her repository, nobody else's, no overview.
  EXPECT_EQ(Send(" --user alice", C::TestRepo, "alice"), "exit 0\n");
  EXPECT_EQ(Send(" --user alice", C::ReadHead, "alice"), "\nexit 0\n");
  for (const auto& [command, user] : {std::pair{C::TestRepo, "bob"}, {C::ReadHead, "bob"}, {C::ListUsers, ""},
                                      std::pair{C::RegisterKey, "bob"}}) {
    const std::string output = Send(" --user alice", command, user, KeyA2);
    EXPECT_TRUE(output.starts_with("lanqi-backup-shell: ") && output.ends_with("exit 1\n")) << output;
  }

  // sshd is offered alice's key, forced to her repository; another account gets nothing.
  const std::string owner = test::ShellOutput("stat -c %U " + ShellQuote(Base()) + " | tr -d '\\n'");
  const std::string keys = Shell(" --authorized-keys " + owner);
  EXPECT_EQ(keys.substr(0, keys.find('\n')).find("restrict,command=\""), 0u) << keys;
  EXPECT_NE(keys.find(" --user 'alice'\" " + KeyA + "\n"), std::string::npos) << keys;
  EXPECT_EQ(keys.find("bob"), std::string::npos) << keys;
  EXPECT_EQ(Shell(" --authorized-keys nobody-here"), "exit 0\n");

  // A lost computer: the administrator removes the key, and the new computer registers its own.
  EXPECT_TRUE(Shell(" --remove-key alice").ends_with("exit 0\n"));
  EXPECT_EQ(Send("", C::TestRepo, "alice"), "exit 0\n");
  EXPECT_TRUE(Send("", C::RegisterKey, "alice", KeyA2).ends_with("exit 0\n"));
  EXPECT_NE(Shell(" --authorized-keys " + owner).find(KeyA2), std::string::npos);
}

}  // namespace
}  // namespace lanqi
