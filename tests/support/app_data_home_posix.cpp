// The XDG data home is the local application data folder.
#include "tests/support/app_data_home.h"

#include "tests/support/env_guard.h"

namespace lanqi::test {

struct TAppDataHome::TState {
  explicit TState(const std::filesystem::path& folder) : DataHome("XDG_DATA_HOME", folder.string()) {}
  TEnvGuard DataHome;
};

TAppDataHome::TAppDataHome(const std::filesystem::path& folder) : FState(std::make_unique<TState>(folder)) {}

TAppDataHome::~TAppDataHome() = default;

}  // namespace lanqi::test
