// A user's session inside a test folder, for the test and for the programs it starts: the home
// folder and the per-user data folder are the test's own (on POSIX also the runtime folder of
// the endpoints, and the configuration lies in its default place below that home). The
// environment and the user's settings come back afterwards.
#pragma once

#include <filesystem>
#include <memory>

namespace lanqi::test {

class TUserProfile {
 public:
  explicit TUserProfile(const std::filesystem::path& folder);
  ~TUserProfile();
  TUserProfile(const TUserProfile&) = delete;
  TUserProfile& operator=(const TUserProfile&) = delete;

  std::filesystem::path Home() const { return FFolder / "home"; }
  std::filesystem::path DataFolder() const { return FFolder / "data"; }
  std::filesystem::path ConfigFolder() const { return Home() / ".config"; }

 private:
  std::filesystem::path FFolder;
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi::test
