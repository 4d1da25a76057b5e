// Makes a folder the per-user local application data folder for one test, and puts the old
// one back afterwards.
#pragma once

#include <filesystem>
#include <memory>

namespace lanqi::test {

class TAppDataHome {
 public:
  explicit TAppDataHome(const std::filesystem::path& folder);
  ~TAppDataHome();
  TAppDataHome(const TAppDataHome&) = delete;
  TAppDataHome& operator=(const TAppDataHome&) = delete;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi::test
