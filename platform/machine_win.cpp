// Folders and machine facts on Windows.
#include "platform/machine.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

std::string LocalAppDataFolder() {
  // SHGetFolderPathW takes no buffer size and expects room for MAX_PATH characters.
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return "";
  return Utf8(folder);
}

std::string GetEnvironmentValue(const std::string& name) { return EnvValue(name.c_str()); }

// The C runtime treats an empty value as removal, so on Windows empty text removes the variable
// just as no value does.
void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  // Through the C runtime, which keeps its own copy and the system's block the same.
  _wputenv_s(Wide(name).c_str(), value ? Wide(*value).c_str() : L"");
}

std::string HomeFolder() { return EnvValue("USERPROFILE"); }

std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders;
  for (int id : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_COMMON_APPDATA}) {
    wchar_t folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, folder)) && folder[0])
      folders.push_back(Utf8(folder));
  }
  // A 32-bit program on 64-bit Windows is told "Program Files (x86)" for both: the 64-bit
  // programs' folder comes from the environment.
  if (const std::string native = EnvValue("ProgramW6432"); !native.empty()) folders.push_back(native);
  return folders;
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success size has become the length without the terminating null, so it is used as it is,
  // unlike in OsUserName.
  return GetComputerNameW(name, &size) ? Utf8(std::wstring(name, size)) : std::string();
}

std::string OsUserName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  // The size counts the terminating null.
  return GetUserNameW(name, &size) && size > 0 ? Utf8(std::wstring(name, size - 1)) : std::string();
}

std::string RunningExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return "";
    // A path that does not fit is cut and the returned size equals the buffer's, so only a smaller
    // size proves that the path is whole. Otherwise the buffer doubles, from 260 to 520 to 1040
    // characters, and the call is repeated.
    if (size < path.size()) {
      path.resize(size);
      return Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

// Windows defines ProgramFiles(x86) on its 64-bit editions only.
std::string GetWinPlatform() { return EnvValue("ProgramFiles(x86)").empty() ? "Win32" : "Win64"; }

// Fixed, whatever the bitness of Windows or of this build.
std::string OwnBuildPlatform() { return "Win32"; }

// The pointer size is settled when the program is compiled, so this can differ from
// GetWinPlatform: a 32-bit build on 64-bit Windows gets Win32 here and Win64 there.
std::string BuildBitnessPlatform() { return sizeof(void*) == 8 ? "Win64" : "Win32"; }

double LocalNowDateTime() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME moment{};
  SystemTimeToFileTime(&local, &moment);
  // A FILETIME counts from 1601 in two 32-bit halves, joined here into one number. The local time
  // went in without a zone conversion, so the result is local too. Midnight of 1970-01-01 is day
  // 134774 of that count; less 109205 it gives 25569, the same day number as on Linux.
  const auto ticks = (static_cast<std::uint64_t>(moment.dwHighDateTime) << 32) | moment.dwLowDateTime;
  constexpr double TicksPerDay = 864000000000.0;  // 100-ns ticks
  constexpr double DaysFrom1601To1899 = 109205.0;  // 1601-01-01 to 1899-12-30
  return static_cast<double>(ticks) / TicksPerDay - DaysFrom1601To1899;
}

std::string FormatLocalDateTime(std::int64_t unixSeconds) {
  const __time64_t moment = unixSeconds;
  std::tm local{};
  // The result comes first and the moment second, the reverse of localtime_r on POSIX systems.
  _localtime64_s(&local, &moment);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string ReadSystemPath() {
  TRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                    KEY_READ, key.Out()) != ERROR_SUCCESS)
    return "";
  // The first query only asks for the size in bytes, the second fetches the text. Should the value
  // outgrow the buffer in between, the second fails and the result is empty text.
  DWORD bytes = 0;
  if (RegQueryValueExW(key.Get(), L"PATH", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return "";
  // The registry may hold text without a final null, so one more character is reserved. "C:\A"
  // stored with its null takes 10 bytes, which makes 5 + 1 characters; the resize below cuts them
  // to the 4 before the first null.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  // As stored: %SystemRoot% and the like stay unexpanded.
  if (RegQueryValueExW(key.Get(), L"PATH", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
    return "";
  value.resize(wcsnlen(value.c_str(), value.size()));
  return Utf8(value);
}

void RefreshPathFromSystem() {
  // Without a machine-wide PATH the process keeps its own rather than losing every program; the
  // references in it are expanded, as Windows does for a new session, so programs are found.
  const std::wstring stored = Wide(ReadSystemPath());
  if (stored.empty()) return;
  // Called without a buffer, the function returns the characters needed, including the final null:
  // 20 for C:\Windows\system32, which has 19. The resize after the second call takes that null
  // off, or it would become part of the text.
  std::wstring expanded(ExpandEnvironmentStringsW(stored.c_str(), nullptr, 0), L'\0');
  ExpandEnvironmentStringsW(stored.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
  expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
  SetEnvironmentValue("PATH", Utf8(expanded));
}

void GetLocalDrives(std::vector<std::string>& drives) {
  drives.clear();
  const DWORD present = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if ((present & (1u << letter)) == 0) continue;
    const std::string root = std::string(1, static_cast<char>('A' + letter)) + ":\\";
    const UINT type = GetDriveTypeW(Wide(root).c_str());
    // Network drives, optical drives and RAM disks are left out.
    if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED) drives.push_back(root);
  }
}

// In D:\work the ":\" is found at 1, so "D" and the rest from position 3, "work", make /D/work;
// the loop then turns the remaining backslashes round. A network path such as \\server\share has
// no drive and gives empty text.
std::string GitShellPath(const std::string& folder) {
  const auto drive = folder.find(":\\");
  if (drive == std::string::npos) return "";
  std::string path = "/" + folder.substr(0, drive) + "/" + folder.substr(drive + 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace lanqi
