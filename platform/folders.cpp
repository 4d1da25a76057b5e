/*
 * Builds folder paths that end in the delimiter, so that callers can append a name directly. The
 * levels are joined one by one to the per-user data folder; when that is unknown they are dropped
 * and the executable's folder is used. Asking for the application folder creates nothing, so
 * InitAppFolders must run before files are written there.
 */
#include "platform/folders.h"

#include <filesystem>
#include <system_error>

#include "core/app_def.h"
#include "core/utf8_path.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

std::string WithDelim(std::string folder) {
  // Empty text stays empty; a delimiter alone would name the root on POSIX.
  if (!folder.empty() && folder.back() != PathDelim) folder += PathDelim;
  return folder;
}

std::string ExecutableFolder() {
  auto folder = PathFromUtf8(RunningExecutablePath()).parent_path();
  return WithDelim(PathToUtf8(folder));
}

// The base folder plus the given levels, or the executable's folder alone.
std::string FolderBelowLocalAppData(std::initializer_list<const char*> levels) {
  std::string base = LocalAppDataFolder();
  if (base.empty()) return ExecutableFolder();
  std::string folder = WithDelim(base);
  for (const char* level : levels) folder = WithDelim(folder + level);
  return folder;
}

}  // namespace

std::string GetAppFolder() { return FolderBelowLocalAppData({CompanyName, ProductFamilyName, ProductName}); }

std::string GetProductFamilyFolder() { return FolderBelowLocalAppData({CompanyName, ProductFamilyName}); }

std::string GetDBClientLibraryPath() {
  std::string folder = GetProductFamilyFolder() + "DBClient" + PathDelim;
  ForceDirectories(folder);
  return folder + "libmysql32.dll";
}

std::string AppConfigFileName() { return GetAppFolder() + ProductName + ".cfg"; }

bool ForceDirectories(const std::string& folder) {
  std::error_code ec;
  auto path = PathFromUtf8(folder);
  std::filesystem::create_directories(path, ec);
  // The final check decides, because create_directories also returns false for a folder that
  // already exists.
  return std::filesystem::is_directory(path, ec);
}

void InitAppFolders() { ForceDirectories(GetAppFolder()); }

}  // namespace lanqi
