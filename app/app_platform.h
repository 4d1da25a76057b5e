// The few operating-system facts the shared definitions need, one source file per system.
#pragma once

#include <filesystem>
#include <string>

namespace lanqi {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// The per-user local application data folder without trailing delimiter, or empty text when
// it cannot be determined.
std::string LocalAppDataFolder();

// Full path of the running executable, or empty text when it cannot be determined.
std::string RunningExecutablePath();

// A path object for a UTF-8 text, and back.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace lanqi
