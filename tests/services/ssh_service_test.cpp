#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "env_guard.h"

namespace lanqi {
namespace {

using test::RequiredEnv;

struct TPipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

// Output of a fixed command line of this test, with its standard input closed.
std::string OutputOf(const std::string& command) {
  std::unique_ptr<FILE, TPipeCloser> pipe(popen((command + " </dev/null 2>&1").c_str(), "r"));
  if (!pipe) return "";
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), read);
  return output;
}

TEST(SshServiceTest, AliasGitsrvReachesThePrivateServerWithoutQuestions) {
  std::string config = RequiredEnv("LANQI_SSH_CONFIG");
  EXPECT_EQ(OutputOf("ssh -F '" + config + "' gitsrv 'echo reached'"), "reached\n");
}

}  // namespace
}  // namespace lanqi
