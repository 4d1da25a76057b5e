// Shared definitions: log levels and run results, the names that make up the per-user
// folders (the folders themselves: platform/folders.h), the edition names and this build's
// version text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lanqi {

enum TLogLevel : std::uint8_t { llInfo = 0, llSucc = 1, llWarn = 2, llError = 3 };
enum TExecResult : std::uint8_t { erNotExecuted = 0, erSucceeded = 1, erFailed = 2 };

inline constexpr std::array<const char*, 4> LogLevelNames = {"信息", "成功", "警告", "错误"};
inline constexpr std::array<const char*, 3> ExecResultNames = {"尚未执行", "成功", "失败"};

inline constexpr const char* AppTitle = "澜启运维助手";
inline constexpr const char* CompanyName = "澜启精工有限公司";
inline constexpr const char* ProductFamilyName = "澜启智造平台";
inline constexpr const char* ProductName = "运维助手";

// This build's version text "yyyy-mm-dd hh:nn:ss" (CMake's LANQI_BUILD_TIME; 2023-12-06 15:21:28
// unless a release build sets it). Versions compare byte by byte, which orders this form by time.
extern const char* const BuildTime;

// The environment variable in which a program that starts the upgrade tool detached names
// itself, so that the tool waits for it to end.
inline constexpr const char* RelayStarterVariable = "LANQI_RELAY_STARTER";

// Library entry name of the upgrade tool relay_start.
inline constexpr const char* UpgradeToolEntryName = "relay_start";

// Library entry name of the 桌面守卫 daemon builds.
inline constexpr const char* DeskGuardEntryName = "澜启桌面守卫发行版";

// Library entry name of this program's own builds.
std::string GetAdminEditionName();
// Library entry name of the edition that installation puts on a computer.
std::string GetLiteEditionName();

}  // namespace lanqi
