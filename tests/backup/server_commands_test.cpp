// The command lines the desktop sends to the backup server, and what the server's restricted
// shell makes of them: each line read back as its command and values, git's own transport lines
// as git really sends them, and every other line refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"
#include "tests/support/env_guard.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using C = TServerCommand;
const std::string Base = "/backup/personal/git";
// Forty hexadecimal digits, the full length of a SHA-1 commit id; the refusal test shows that a
// name such as HEAD is not taken in its place.
const std::string Commit = "0123456789abcdef0123456789abcdef01234567";
const std::string Tag = "20261216_2141_自动备份维护_强制推送_2";
// Only the key type and its base64 text: the refusal test adds a comment, an option in front or a
// second line to this same key, and each of these must be refused.
const std::string Key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKXAiqV3yNJzhnm2KJYxGp3YUp6Q5fzbO7AfBBtajJwA";

TEST(ServerCommandsTest, EveryLineTheDesktopBuildsIsReadBackAsItsCommandAndValues) {
  // The names hold what a shell would act on, such as spaces, quotes, an exclamation mark,
  // substitutions and separators, so a slip in quoting either breaks the match or changes the user
  // read back. The name x.git checks that only the ending added for the repository is taken off
  // again.
  for (const std::string user : {"alice", "张 三 O'Brien", "a!b''c", "x.git", "test-1", "$(id)`id`;&&|"}) {
    for (const C command : {C::TestRepo, C::CreateRepo, C::ReadHead, C::ListTags, C::AddTag, C::ReceivePack,
                            C::UploadPack, C::RemoveRepo, C::RegisterKey}) {
      // Tag, commit and key are filled in only for the command that carries them. For the other
      // commands the comparisons below therefore expect empty values, which shows that matching
      // invents none.
      const TServerCommandValues values{Base, user, command == C::AddTag ? Tag : "", command == C::AddTag ? Commit : "",
                                        command == C::RegisterKey ? Key : ""};
      const std::string line = ServerCommandLine(command, values);
      const auto matched = MatchServerCommand(line, Base);
      ASSERT_TRUE(matched) << line;
      EXPECT_EQ(matched->Command, command) << line;
      EXPECT_EQ(matched->Values.User, user) << line;
      EXPECT_EQ(matched->Values.Tag, values.Tag) << line;
      EXPECT_EQ(matched->Values.Commit, values.Commit) << line;
      EXPECT_EQ(matched->Values.Key, values.Key) << line;
    }
  }
  // These two commands name no user, so their lines are built from the base alone and only the
  // command is compared.
  for (const C command : {C::ListUsers, C::Features}) {
    const auto matched = MatchServerCommand(ServerCommandLine(command, TServerCommandValues::Of(Base)), Base);
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->Command, command);
  }
}

// Git quotes the path of its transport command in its own way: the line the restricted shell
// must accept is the one git sends, taken from a stand-in ssh.
TEST(ServerCommandsTest, GitsOwnTransportLinesAreRecognised) {
  const test::TTempFolder root;
  const std::string recorded = (root.Path() / "line").string();
  const std::string ssh = (root.Path() / "ssh").string();
  // The loop in the script leaves the last argument in last, and that is the command line git
  // wants run on the server. The script appends it with a line end and exits with 1, so git gives
  // up and no server is needed.
  test::ShellOutput("printf '#!/bin/sh\\nfor a; do last=\"$a\"; done; printf %%s \"$last\" >> " + recorded +
                    "; printf \"\\\\n\" >> " + recorded + "; exit 1\\n' > " + ShellQuote(ssh) + " && chmod +x " +
                    ShellQuote(ssh));
  const test::TEnvGuard gitSsh("GIT_SSH_COMMAND", ssh);
  const std::string folder = (root.Path() / "work").string();
  // The empty commit gives the push a HEAD to send. The identity is given on the command line, so
  // the test does not depend on the git settings of the machine.
  test::ShellOutput("git init -q " + ShellQuote(folder) + " && git -C " + ShellQuote(folder) +
                    " -c user.name=t -c user.email=t@invalid commit -q --allow-empty -m t");
  // Git writes both the apostrophe and the exclamation mark with a backslash outside the quotes,
  // so this name covers the places where its quoting differs from the plain case.
  const std::string user = "张 三 O'Brien!";
  const std::string url = ShellQuote("gitsrv:" + ServerRepoPath(Base, user));
  test::ShellOutput("cd " + ShellQuote(folder) + " && git fetch -q " + url + " 2>/dev/null; git push -q " + url +
                    " HEAD 2>/dev/null; true");
  const std::vector<std::string> lines = SplitNonEmpty(test::ReadFileBytes(recorded), '\n');
  ASSERT_EQ(lines.size(), 2u);
  const auto fetch = MatchServerCommand(lines[0], Base), push = MatchServerCommand(lines[1], Base);
  ASSERT_TRUE(fetch) << lines[0];
  ASSERT_TRUE(push) << lines[1];
  EXPECT_EQ(fetch->Command, C::UploadPack);
  EXPECT_EQ(push->Command, C::ReceivePack);
  EXPECT_EQ(push->Values.User, user);
}

TEST(ServerCommandsTest, AnythingElseIsRefused) {
  // This line is accepted as it stands. The rows that add a space, a line end or a second command
  // to it therefore fail for the addition alone.
  const std::string test = ServerCommandLine(C::TestRepo, TServerCommandValues::Of(Base, "alice"));
  // A line of this command names the repository more than once. One row below swaps just the last
  // alice, five letters long, for bob, so that the two names disagree.
  const std::string head = ServerCommandLine(C::ReadHead, TServerCommandValues::Of(Base, "alice"));
  const auto tag = [](const std::string& name, const std::string& commit) {
    return ServerCommandLine(C::AddTag, {Base, "alice", name, commit, ""});
  };
  // User and base stay valid here, so a refusal can only come from the key text.
  const auto key = [](const std::string& text) { return ServerCommandLine(C::RegisterKey, {Base, "alice", "", "", text}); };
  for (const std::string& line : std::vector<std::string>{
           "", std::string("bash"), std::string("rm -fr /backup/personal/git"), test + "; rm -fr /",
           test + " && id", test + "\nid", test + " `id`", test + " $(id)", test + " ", " " + test, test + "\n",
           ServerCommandLine(C::TestRepo, TServerCommandValues::Of("/elsewhere", "alice")),
           ServerCommandLine(C::TestRepo, TServerCommandValues::Of(Base, "../alice")),
           ServerCommandLine(C::TestRepo, TServerCommandValues::Of(Base, "-alice")),
           ServerCommandLine(C::TestRepo, TServerCommandValues::Of(Base, "a\nb")),
           ServerCommandLine(C::TestRepo, TServerCommandValues::Of(Base, "")),
           // The same repository named twice must be the same both times.
           head.substr(0, head.rfind("alice")) + "bob" + head.substr(head.rfind("alice") + 5),
           tag("v1", Commit), tag("--delete", Commit), tag(Tag, "HEAD"), tag(Tag, Commit + "'; id; '"),
           "git-receive-pack '" + Base + "/alice.git' --help", "git-upload-pack '" + Base + "/alice.git'x",
           "git '--git-dir=" + Base + "/alice.git' gc --prune=now",
           "sh -c 'cat >> ~/.ssh/authorized_keys'", key(Key + " comment"), key("ssh-rsa AAAAB3NzaC1yc2E"),
           key("command=\"sh\" " + Key), key(Key + "\nssh-ed25519 AAAA"), "lanqi-backup-shell --features --user x",
       })
    EXPECT_FALSE(MatchServerCommand(line, Base)) << line;
}

}  // namespace
}  // namespace lanqi
