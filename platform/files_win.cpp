// Folders and file attributes on Windows.
#include "platform/files.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace fs = std::filesystem;

bool IsFolderEmpty(const std::string& folder) {
  std::wstring mask = Wide(folder);
  if (!mask.empty() && mask.back() != L'\\') mask += L'\\';
  mask += L"*.*";
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW(mask.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(search, &entry));
  FindClose(search);
  return empty;
}

void SetFileAttributesTo(const std::string& path, const TFileAttributes& attributes) {
  DWORD flags = 0;
  if (attributes.ReadOnly) flags |= FILE_ATTRIBUTE_READONLY;
  if (attributes.Hidden) flags |= FILE_ATTRIBUTE_HIDDEN;
  if (attributes.System) flags |= FILE_ATTRIBUTE_SYSTEM;
  if (!SetFileAttributesW(Wide(path).c_str(), flags == 0 ? FILE_ATTRIBUTE_NORMAL : flags))
    throw EAppError("无法设置文件“" + path + "”的属性：" + SystemErrorText(GetLastError()));
}

void SetFolderSystem(const std::string& folder) {
  if (!SetFileAttributesW(Wide(folder).c_str(), FILE_ATTRIBUTE_SYSTEM))
    throw EAppError("无法设置文件夹“" + folder + "”的属性：" + SystemErrorText(GetLastError()));
}

void SetFileExecutable(const std::string&) {}  // any file may run on Windows

void SetFolderPrivate(const std::string&) {}  // the profile's folders are the user's own already

void CopyPrivateKey(const std::string& source, const std::string& target) {
  if (source.empty()) throw EAppError("配置文件中没有设置“备份服务器密钥文件”");
  std::ifstream input(PathFromUtf8(source), std::ios::binary);
  if (!input) throw EAppError("无法读取密钥文件“" + source + "”");
  const std::string key((std::istreambuf_iterator<char>(input)), {});
  if (key.empty()) throw EAppError("密钥文件“" + source + "”是空的");
  DeleteFileW(Wide(target).c_str());
  THandle file(CreateFileW(Wide(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file.IsOpen() || !WriteFile(file.Get(), key.data(), static_cast<DWORD>(key.size()), &written, nullptr) ||
      written != key.size())
    throw EAppError("无法写入文件“" + target + "”");
}

void RemoveFolderTree(const std::string& folder) {
  // Git keeps its objects read-only, and a read-only file cannot be deleted on Windows.
  std::error_code ec;
  const fs::path root = PathFromUtf8(folder);
  for (fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && entry != end; entry.increment(ec))
    SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(root, ec);
}

}  // namespace lanqi
