// A user's session inside a test folder, for the test and for the programs it starts: the home
// folder, the data folder and the runtime folder of the endpoints are the test's own, and the
// configuration lies in its default place below that home. The environment comes back afterwards.
#pragma once

#include <filesystem>

#include "tests/support/env_guard.h"

namespace lanqi::test {

class TUserProfile {
 public:
  explicit TUserProfile(const std::filesystem::path& folder);

  std::filesystem::path Home() const { return FFolder / "home"; }
  std::filesystem::path ConfigFolder() const { return Home() / ".config"; }

 private:
  std::filesystem::path FFolder;
  TEnvGuard FHome, FData, FConfig, FRuntime;
};

}  // namespace lanqi::test
