#include "tests/support/user_profile.h"

namespace lanqi::test {

namespace fs = std::filesystem;

TUserProfile::TUserProfile(const fs::path& folder)
    : FFolder(folder),
      FHome("HOME", (folder / "home").string()),
      FData("XDG_DATA_HOME", (folder / "data").string()),
      FConfig("XDG_CONFIG_HOME", std::nullopt),
      FRuntime("XDG_RUNTIME_DIR", (folder / "runtime").string()) {
  fs::create_directories(Home());
  // Endpoints are made only in a runtime folder that is the user's alone.
  fs::create_directories(folder / "runtime");
  fs::permissions(folder / "runtime", fs::perms::owner_all);
}

}  // namespace lanqi::test
