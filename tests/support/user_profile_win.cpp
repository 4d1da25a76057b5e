#include "tests/support/user_profile.h"

#include "core/utf8_path.h"
#include "tests/support/app_data_home.h"
#include "tests/support/env_guard.h"

namespace lanqi::test {

namespace fs = std::filesystem;

struct TUserProfile::TState {
  TState(const fs::path& home, const fs::path& data) : Home("USERPROFILE", PathToUtf8(home)), Data(data) {}
  TEnvGuard Home;
  // Wine hands the Unix HOME on; a Windows desktop has none, so Git takes the profile folder.
  TEnvGuard NoUnixHome{"HOME", std::nullopt};
  TAppDataHome Data;
};

TUserProfile::TUserProfile(const fs::path& folder)
    : FFolder(folder), FState(std::make_unique<TState>(Home(), DataFolder())) {
  fs::create_directories(Home());
  // The system names a shell folder only once it exists; else the program's data would go
  // beside the program.
  fs::create_directories(DataFolder());
}

TUserProfile::~TUserProfile() = default;

}  // namespace lanqi::test
