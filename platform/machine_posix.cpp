// Folders and machine facts on Linux.
#include "platform/machine.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text_utils.h"
#include "platform/posix_env.h"

namespace lanqi {

namespace {

// /proc/mounts writes blanks and the like as octal escapes (\040).
std::string UnescapeMountPoint(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is a backslash and three octal digits, so "/media/My\040Disk" becomes "/media/My
    // Disk". The bound lets an escape stand at the very end of the text.
    if (text[i] == '\\' && i + 3 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

}  // namespace

std::string LocalAppDataFolder() {
  // The XDG base directory rules: a relative XDG_DATA_HOME is invalid and ignored.
  std::string dataHome = EnvValue("XDG_DATA_HOME");
  if (!dataHome.empty() && dataHome.front() == '/') return dataHome;
  std::string home = EnvValue("HOME");
  if (home.empty() || home.front() != '/') return "";
  // Avoids a double slash; a HOME of "/" becomes empty here and still gives "/.local/share".
  if (home.back() == '/') home.pop_back();
  return home + "/.local/share";
}

std::string GetEnvironmentValue(const std::string& name) { return EnvValue(name.c_str()); }

void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  // An empty string sets the variable to empty; only a missing value removes it. The environment
  // belongs to the whole process, so no other thread should be using it meanwhile.
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

std::string HomeFolder() { return EnvValue("HOME"); }

std::vector<std::string> SystemFolders() {
  return {"/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc",
          "/run", "/sbin", "/sys", "/usr", "/var"};
}

std::string ComputerName() {
  char name[256] = {};
  // The last byte of the zeroed buffer is held back, so the name ends with a zero even if it fills
  // the rest.
  return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

std::string OsUserName() {
  // The account itself, not a variable that any program may set.
  const passwd* account = getpwuid(geteuid());
  // The record lies in storage that a later account lookup may overwrite, so the name is copied
  // out at once.
  return account && account->pw_name ? std::string(account->pw_name) : std::string();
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
  // With the quotes gone the value splits at blanks, and whole words are compared: "ubuntu debian"
  // matches, "ubuntu-like" does not.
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
  // When the file cannot be opened the loop does not run, and the answer is the general Linux
  // name.
  for (std::string line; std::getline(release, line);)
    if (NamesDebianOrUbuntu(line, "ID") || NamesDebianOrUbuntu(line, "ID_LIKE")) return "Ubuntu/Debian";
  return "其它Linux";
}

std::string OwnBuildPlatform() { return GetWinPlatform(); }

std::string BuildBitnessPlatform() { return GetWinPlatform(); }

double LocalNowDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_gmtoff is the number of seconds east of UTC, summer time included: 28800 for UTC+8.
  const double localSeconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
  // Noon local time on 1970-01-01 is 43200 seconds, which gives 0.5 + 25569 = 25569.5.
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

std::string ReadSystemPath() {
  std::ifstream environment("/etc/environment");
  for (std::string line; std::getline(environment, line);) {
    line = TrimBlanksAndControls(line);
    // The first line that starts with PATH= decides; a commented-out line does not match.
    if (line.rfind("PATH=", 0) != 0) continue;
    std::string value = line.substr(5);
    // One matching pair of quotes is removed. The length test keeps a lone quote character from
    // counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

void RefreshPathFromSystem() {
  // Without a machine-wide PATH the process keeps its own rather than losing every program.
  const std::string path = ReadSystemPath();
  if (!path.empty()) SetEnvironmentValue("PATH", path);
}

void GetLocalDrives(std::vector<std::string>& drives) {
  drives.clear();
  const std::string home = EnvValue("HOME");
  // The home folder goes in without the write test that the mounts must pass.
  if (!home.empty()) drives.push_back(home);
  std::ifstream mounts("/proc/mounts");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    fields >> device >> mountPoint;
    // Must come before the tests below: access needs the real path, not its escaped form.
    mountPoint = UnescapeMountPoint(mountPoint);
    // Leaves out virtual and network file systems, whose device field is a name such as tmpfs or
    // server:/share.
    const bool local = device.rfind("/dev/", 0) == 0;
    // The slash at the end of each prefix keeps out neighbours such as /mnt2; /mnt itself is named
    // separately because a disk may be mounted right on it.
    const bool removableArea = mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/mnt/", 0) == 0 ||
                               mountPoint == "/mnt" || mountPoint.rfind("/run/media/", 0) == 0;
    // The W_OK test also fails on a file system mounted read-only.
    if (local && removableArea && access(mountPoint.c_str(), W_OK) == 0) drives.push_back(mountPoint);
  }
}

std::string GitShellPath(const std::string& folder) { return !folder.empty() && folder.front() == '/' ? folder : ""; }

}  // namespace lanqi
