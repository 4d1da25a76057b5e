// Folders and file attributes on POSIX systems.
#include "platform/files.h"

#include <filesystem>

#include "core/utf8_path.h"

namespace lanqi {

namespace fs = std::filesystem;

bool IsFolderEmpty(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator entries(PathFromUtf8(folder), ec);
  return !ec && entries == fs::directory_iterator();
}

void SetFileReadOnly(const std::string& path, bool readOnly) {
  const auto writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::permissions(PathFromUtf8(path), readOnly ? writeBits : fs::perms::owner_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

void SetFileExecutable(const std::string& path) {
  std::error_code ec;
  const auto current = fs::status(PathFromUtf8(path), ec).permissions();
  auto wanted = fs::perms::owner_exec;
  if ((current & fs::perms::group_read) != fs::perms::none) wanted |= fs::perms::group_exec;
  if ((current & fs::perms::others_read) != fs::perms::none) wanted |= fs::perms::others_exec;
  fs::permissions(PathFromUtf8(path), wanted, fs::perm_options::add, ec);
}

void RemoveFolderTree(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(PathFromUtf8(folder), ec);
}

}  // namespace lanqi
