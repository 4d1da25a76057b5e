// The few operating-system facts the shared definitions need, one source file per system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lanqi {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
inline constexpr const char* ExeSuffix = ".exe";
#else
inline constexpr char PathDelim = '/';
inline constexpr const char* ExeSuffix = "";
#endif

// The per-user local application data folder without trailing delimiter, or empty text when
// it cannot be determined.
std::string LocalAppDataFolder();

// Full path of the running executable, or empty text when it cannot be determined.
std::string RunningExecutablePath();

// This process's number, and whether a process of that number runs (one of another user counts).
long CurrentProcessId();
bool IsProcessRunning(long processId);

// A path object for a UTF-8 text, and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

// The platform name of this computer among the library's platform names.
std::string GetWinPlatform();
// The platform under which this program's own builds are stored in the library.
std::string OwnBuildPlatform();

// Now in local time, as days since 1899-12-30 with the time of day as the fraction.
double LocalNowDateTime();

// A moment as local date and time "yyyy-mm-dd hh:nn:ss".
std::string FormatLocalDateTime(std::int64_t unixSeconds);

}  // namespace lanqi
