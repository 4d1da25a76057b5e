// A push that would leave the server's disk below the administrator's floor is refused before
// git receives anything.
#include <gtest/gtest.h>

#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

TEST(PushLimitsTest, APushIsRefusedWhenTheDiskWouldKeepLessThanTheFloor) {
  test::TTempFolder root;
  const std::string base = (root / "git").string();
  test::ShellOutput("mkdir -p " + ShellQuote(base) + " && git init -q --bare " + ShellQuote(base + "/alice.git"));
  const std::string line = ServerCommandLine(TServerCommand::ReceivePack, TServerCommandValues::Of(base, "alice"));
  const std::string output = test::ShellOutput("SSH_ORIGINAL_COMMAND=" + ShellQuote(line) + " " + ShellQuote(BACKUP_SHELL) +
                                               " --base " + ShellQuote(base) + " --min-free 1000T; echo \"exit $?\"");
  EXPECT_TRUE(output.starts_with("lanqi-backup-shell: 备份服务器的磁盘空间不足") && output.ends_with("exit 1\n")) << output;
  EXPECT_EQ(output.find("report-status"), std::string::npos) << "git never started to take the push: " << output;
}

}  // namespace
}  // namespace lanqi
