// Folders and file attributes on Windows.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace fs = std::filesystem;

// Carries out the file and folder operations through Win32 calls on UTF-16 paths, with
// std::filesystem for reading links and deleting trees. The functions share no state, and
// operations with no work to do on this system have empty bodies. Failures show as false, as a
// text or as EAppError, except that deleting a tree reports nothing. File names compare by ordinal
// rules without regard to case, so "Readme" and "README" are the same name.
bool SameFileName(const fs::path& a, const fs::path& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool IsFolderEmpty(const std::string& folder) {
  std::wstring mask = Wide(folder);
  // The search needs a pattern: D:\work becomes D:\work\*.*, and a delimiter already there is not
  // doubled.
  if (!mask.empty() && mask.back() != L'\\') mask += L'\\';
  mask += L"*.*";
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW(mask.c_str(), &entry);
  // A folder that cannot be searched counts as not empty.
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::wstring name = entry.cFileName;
    // The entries for the folder itself and its parent do not count; the first other name ends the
    // loop.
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
  // The call replaces the whole attribute set, so attributes not named in flags, such as archive,
  // are dropped. FILE_ATTRIBUTE_NORMAL is how an empty set is written.
  if (!SetFileAttributesW(Wide(path).c_str(), flags == 0 ? FILE_ATTRIBUTE_NORMAL : flags))
    throw EAppError("无法设置文件“" + path + "”的属性：" + SystemErrorText(GetLastError()));
}

void SetFolderSystem(const std::string& folder) {
  if (!SetFileAttributesW(Wide(folder).c_str(), FILE_ATTRIBUTE_SYSTEM))
    throw EAppError("无法设置文件夹“" + folder + "”的属性：" + SystemErrorText(GetLastError()));
}

bool RenameOver(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from), target = Wide(to);
  // A steady clock keeps the two-second limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    // These errors can come from another program holding either file for a moment, so the move is
    // tried again. Access denied may also be permanent; then the caller waits the full two seconds
    // before getting false.
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void SetFileExecutable(const std::string&) {}  // any file may run on Windows

void SetFolderPrivate(const std::string&) {}  // the profile's folders are the user's own already

void WritePrivateFile(const std::string& path, std::string_view bytes) {
  // The user's profile folders let nobody else in; the file takes their rights.
  THandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // CREATE_NEW fails when the file exists, so nothing is overwritten. The order of the tests
  // matters: the write runs only with an open handle, and the byte count is compared only after a
  // successful write.
  if (!file.IsOpen() || !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size())
    throw EAppError("无法写入文件“" + path + "”");
}

bool IsLinkEntry(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a link. Any reparse point counts, junctions included.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(PathFromUtf8(path), ec);
  return ec ? std::string() : PathToUtf8(target);
}

// A link is opened as itself, so its target need not exist. A folder gives false, because opening
// one would need FILE_FLAG_BACKUP_SEMANTICS.
bool CanReadFile(const std::string& path) {
  // The sharing a reader such as git asks for: a program holding the file without sharing
  // (a mail store, a database) refuses it.
  const THandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file.IsOpen();
}

void RemoveFolderTree(const std::string& folder) {
  // Git keeps its objects read-only, and a read-only file cannot be deleted on Windows.
  std::error_code ec;
  const fs::path root = PathFromUtf8(folder);
  for (fs::recursive_directory_iterator entry(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && entry != end; entry.increment(ec))
    SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  // Runs even when the walk above stopped early, and deletes what it can; the outcome in ec is not
  // passed on.
  fs::remove_all(root, ec);
}

std::string ErrorCodeText(const std::error_code& error) {
  // System category values are Win32 error codes, which SystemErrorText takes; other categories
  // have their own numbering and supply their own message.
  if (error.category() == std::system_category()) return SystemErrorText(static_cast<DWORD>(error.value()));
  return error.message();
}

std::string MakeLinkEntry(const std::string& path, const std::string& target) {
  std::wstring to = Wide(target);
  // A link stores its target as written, and Windows resolves it with backslashes: ../lib/a
  // becomes ..\lib\a.
  std::replace(to.begin(), to.end(), L'/', L'\\');
  // Windows has links to folders and links to files; one to what is not there is a file's.
  std::error_code ec;
  // Lets an account without the symbolic link privilege create links when Developer Mode is on.
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // A relative target counts from the link's own folder, not the current one: for D:\work\link and
  // ..\lib the test looks at D:\work\..\lib. An absolute target replaces the left side of the
  // join.
  if (fs::is_directory(PathFromUtf8(path).parent_path() / fs::path(to), ec)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (CreateSymbolicLinkW(Wide(path).c_str(), to.c_str(), flags)) return "";
  return SystemErrorText(GetLastError());
}

// Windows names hold up to 255 UTF-16 units.
bool FileNameLengthFits(const std::string& name) { return Wide(name).size() <= 255; }

std::string FileNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "不是文件名";
  // Bytes of multi-byte UTF-8 characters are 0x80 or above and match nothing here; as signed
  // values they would be negative and count as control characters.
  for (const unsigned char c : name)
    if (c < 32 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return "Windows的文件名中不能有\"" + std::string(c < 32 ? "控制字符" : std::string(1, static_cast<char>(c))) + "\"";
  // Win32 drops trailing dots and spaces from a name, so "a." would end up as "a".
  if (name.back() == '.' || name.back() == ' ') return "Windows的文件名不能以点或空格结尾";
  // The device names, also with an extension.
  std::string base = name.substr(0, name.find('.'));
  // The name is cut at its first dot and compared whole: "aux.tar.gz" gives "AUX" and is refused,
  // while "auxiliary" passes.
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                             "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                             "LPT7", "LPT8", "LPT9"};
  for (const auto device : devices)
    if (base == device) return "\"" + std::string(device) + "\"是Windows的设备名";
  return "";
}

}  // namespace lanqi
