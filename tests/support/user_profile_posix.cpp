/*
 * Redirects the user's folders through environment guards held as long as the profile, then
 * creates the home and runtime folders.
 */
#include "tests/support/user_profile.h"

#include "tests/support/env_guard.h"

namespace lanqi::test {

namespace fs = std::filesystem;

struct TUserProfile::TState {
  TState(const fs::path& home, const fs::path& data, const fs::path& runtime)
      : Home("HOME", home.string()),
        Data("XDG_DATA_HOME", data.string()),
        Config("XDG_CONFIG_HOME", std::nullopt),
        Runtime("XDG_RUNTIME_DIR", runtime.string()) {}
  TEnvGuard Home, Data, Config, Runtime;
};

// Home and DataFolder read FFolder, which is declared before FState and so is already set.
TUserProfile::TUserProfile(const fs::path& folder)
    : FFolder(folder), FState(std::make_unique<TState>(Home(), DataFolder(), folder / "runtime")) {
  fs::create_directories(Home());
  // Endpoints are made only in a runtime folder that is the user's alone.
  fs::create_directories(folder / "runtime");
  fs::permissions(folder / "runtime", fs::perms::owner_all);
}

// Defined here because unique_ptr needs the complete TState to delete it.
TUserProfile::~TUserProfile() = default;

}  // namespace lanqi::test
