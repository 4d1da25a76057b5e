/*
 * Answers the system questions of the header on a POSIX system from the environment, /proc,
 * /etc/os-release and the C library's clock. The functions keep no state between calls and can be
 * called in any order. A folder or executable path that cannot be found comes back as empty text,
 * so callers test for that.
 */
#include "app_platform.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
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
  // One trailing slash is dropped so that the joined path has no double one: "/home/ann/" gives
  // "/home/ann/.local/share", and "/" gives "/.local/share".
  if (home.back() == '/') home.pop_back();
  return home + "/.local/share";
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

bool IsProcessRunning(long processId) {
  // Signal 0 delivers nothing and only checks the target; EPERM means the process exists but may
  // not be signalled by this user. The test for a positive number must come first, because kill
  // takes 0 and negative numbers as process groups.
  return processId > 0 && (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM);
}

std::string RunningExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : path.string();
}

namespace {

// Whether a line of /etc/os-release such as ID_LIKE="ubuntu debian" names one of the two.
bool NamesDebianOrUbuntu(const std::string& line, const std::string& key) {
  // The key must start the line and be followed directly by "=", so "ID" matches neither
  // "ID_LIKE=" nor "VERSION_ID=".
  if (line.rfind(key + "=", 0) != 0) return false;
  std::string value = line.substr(key.size() + 1);
  std::erase(value, '"');
  std::erase(value, '\'');
  std::istringstream words(value);
  for (std::string word; words >> word;)
    if (word == "debian" || word == "ubuntu") return true;
  return false;
}

}  // namespace

std::string GetWinPlatform() {
  std::ifstream release("/etc/os-release");
  // A file that cannot be opened gives no lines, so the answer is then the general Linux name
  // below.
  for (std::string line; std::getline(release, line);)
    if (NamesDebianOrUbuntu(line, "ID") || NamesDebianOrUbuntu(line, "ID_LIKE")) return "Ubuntu/Debian";
  return "其它Linux";
}

std::string OwnBuildPlatform() { return GetWinPlatform(); }

double LocalNowDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_gmtoff is the seconds east of UTC, so the sum counts local wall-clock seconds. Noon local
  // time on 1970-01-01 gives 43200 / 86400 + 25569 = 25569.5.
  const double localSeconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
  return localSeconds / 86400.0 + 25569.0;  // 25569: days from 1899-12-30 to 1970-01-01
}

std::string FormatLocalDateTime(std::int64_t unixSeconds) {
  std::time_t moment = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&moment, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::filesystem::path PathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string PathToUtf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace lanqi
