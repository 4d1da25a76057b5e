/*
 * Runs a remote echo through the alias in the given ssh configuration and compares the whole
 * output, final newline included.
 */
#include <gtest/gtest.h>

#include "tests/support/env_guard.h"
#include "tests/support/shell_output.h"

namespace lanqi {
namespace {

using test::RequiredEnv;

TEST(SshServiceTest, AliasGitsrvReachesThePrivateServerWithoutQuestions) {
  std::string config = RequiredEnv("LANQI_SSH_CONFIG");
  EXPECT_EQ(test::ShellOutput("ssh -F '" + config + "' gitsrv 'echo reached'"), "reached\n");
}

}  // namespace
}  // namespace lanqi
