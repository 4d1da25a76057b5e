// The file operations that are the same on every system.
#include "platform/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app_errors.h"
#include "core/utf8_path.h"

namespace lanqi {

void CopyPrivateKey(const std::string& source, const std::string& target) {
  std::ifstream input(PathFromUtf8(source), std::ios::binary);
  if (!input) throw EAppError("无法读取密钥文件“" + source + "”");
  const std::string key((std::istreambuf_iterator<char>(input)), {});
  if (key.empty()) throw EAppError("密钥文件“" + source + "”是空的");
  std::error_code ec;
  // Only now, with the new key read and found not empty, does the old target go; WritePrivateFile
  // raises when the target exists, so a removal that failed shows up there.
  std::filesystem::remove(PathFromUtf8(target), ec);
  WritePrivateFile(target, key);
}

bool ReplaceFileWith(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::path target = PathFromUtf8(path);
  fs::path written = target;
  // Appended to the whole name (a.json becomes a.json.lanqi-new), so the rename stays within one
  // folder.
  written += ".lanqi-new";
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::ofstream file(written, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the rename: Windows renames no file that is open.
  file.close();
  // A failed open, write or close leaves the stream in a failed state, so this one test covers all
  // three before the old file is touched.
  if (file && RenameOver(PathToUtf8(written), path)) return true;
  fs::remove(written, ec);
  return false;
}

bool IsAtOrInsideFolder(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  const auto resolved = [](const std::string& text) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(PathFromUtf8(text), ec);
    return ec ? PathFromUtf8(text).lexically_normal() : canonical;
  };
  const fs::path inner = resolved(path), outer = resolved(folder);
  auto element = inner.begin();
  // Compared name by name, not as text: /a/bc is not inside /a/b, and /a runs out of names first.
  for (const fs::path& name : outer) {
    if (name.empty()) continue;  // after a trailing delimiter
    if (element == inner.end() || !SameFileName(*element, name)) return false;
    ++element;
  }
  return true;
}

}  // namespace lanqi
