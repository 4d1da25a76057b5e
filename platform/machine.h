// Folders and machine facts: where the per-user data lives, which system this is, the local
// time, the machine-wide PATH and the roots where work folders may be made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanqi {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
inline constexpr char PathListDelim = ';';
inline constexpr const char* ExeSuffix = ".exe";
#else
inline constexpr char PathDelim = '/';
inline constexpr char PathListDelim = ':';
inline constexpr const char* ExeSuffix = "";
#endif

// The per-user local application data folder without trailing delimiter, or empty text when
// it cannot be determined.
std::string LocalAppDataFolder();

// A variable of this process's environment in UTF-8, empty text when unset; setting nothing
// removes it. Programs started afterwards inherit the change.
std::string GetEnvironmentValue(const std::string& name);
void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value);

// The user's profile folder, home of .gitconfig and .ssh.
std::string HomeFolder();
// The system's own folders (its programs, settings and devices), where no user's work lies.
std::vector<std::string> SystemFolders();

// This computer's name on the network and the operating-system account running this program;
// empty text when the system does not tell.
std::string ComputerName();
std::string OsUserName();

// Full path of the running executable, or empty text when it cannot be determined.
std::string RunningExecutablePath();

// The platform name of this computer among the library's platform names.
std::string GetWinPlatform();
// The platform under which this program's own builds are stored in the library.
std::string OwnBuildPlatform();
// The platform this build of a program runs on: on Windows its own bitness, so that a 32-bit
// build made or run on 64-bit Windows is still the Win32 one.
std::string BuildBitnessPlatform();

// Now in local time, as days since 1899-12-30 with the time of day as the fraction.
double LocalNowDateTime();

// A moment as local date and time "yyyy-mm-dd hh:nn:ss".
std::string FormatLocalDateTime(std::int64_t unixSeconds);

// The machine-wide PATH, and this process's PATH set to it (kept when there is none).
std::string ReadSystemPath();
void RefreshPathFromSystem();

// Roots where a work folder may be made: the home folder first, then writable local mounts.
void GetLocalDrives(std::vector<std::string>& drives);

// A folder as Git's shell names it: an absolute path is its own on POSIX systems (Windows:
// D:\work → /D/work); empty when it has no such form.
std::string GitShellPath(const std::string& folder);

}  // namespace lanqi
