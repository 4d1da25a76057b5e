#include "app_platform.h"

#include <cstdlib>
#include <system_error>

namespace lanqi {

namespace {

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string LocalAppDataFolder() {
  // The XDG base directory rules: a relative XDG_DATA_HOME is invalid and ignored.
  std::string dataHome = EnvValue("XDG_DATA_HOME");
  if (!dataHome.empty() && dataHome.front() == '/') return dataHome;
  std::string home = EnvValue("HOME");
  if (home.empty() || home.front() != '/') return "";
  if (home.back() == '/') home.pop_back();
  return home + "/.local/share";
}

std::string RunningExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : path.string();
}

std::filesystem::path PathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace lanqi
