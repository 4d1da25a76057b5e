// Folders and file attributes on POSIX systems.
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "platform/posix_fd.h"

namespace lanqi {

namespace fs = std::filesystem;

// Carries out the file and folder operations with std::filesystem, and with direct system calls
// where open flags or a creation mode matter. The functions share no state and need no order of
// calls. They differ in how failure shows: some return false or a text, some throw, and some stay
// silent because the caller can go on without the result. File names compare exactly, so case
// matters.
bool SameFileName(const fs::path& a, const fs::path& b) { return a == b; }

bool IsFolderEmpty(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator entries(PathFromUtf8(folder), ec);
  // After a failed open the iterator also equals the end one; testing ec first keeps a missing or
  // unreadable folder from passing as empty.
  return !ec && entries == fs::directory_iterator();
}

void SetFileAttributesTo(const std::string& path, const TFileAttributes& attributes) {
  const auto writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Read-only takes the write bit from everyone (0664 becomes 0444), but the way back gives it to
  // the owner alone (0444 becomes 0644). Without an error code argument a failure throws
  // fs::filesystem_error.
  fs::permissions(PathFromUtf8(path), attributes.ReadOnly ? writeBits : fs::perms::owner_write,
                  attributes.ReadOnly ? fs::perm_options::remove : fs::perm_options::add);
}

void SetFolderSystem(const std::string&) {}

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

void SetFileExecutable(const std::string& path) {
  std::error_code ec;
  const auto current = fs::status(PathFromUtf8(path), ec).permissions();
  auto wanted = fs::perms::owner_exec;
  // Execute follows read for group and others: 0640 becomes 0750, while 0600 becomes only 0700.
  if ((current & fs::perms::group_read) != fs::perms::none) wanted |= fs::perms::group_exec;
  if ((current & fs::perms::others_read) != fs::perms::none) wanted |= fs::perms::others_exec;
  fs::permissions(PathFromUtf8(path), wanted, fs::perm_options::add, ec);
}

void SetFolderPrivate(const std::string& folder) {
  std::error_code ec;
  fs::permissions(PathFromUtf8(folder), fs::perms::owner_all, fs::perm_options::replace, ec);
}

void WritePrivateFile(const std::string& path, std::string_view bytes) {
  // Created readable by its owner alone before a byte is written.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // O_EXCL makes an existing path fail, even a link, so nothing is overwritten.
  if (fd < 0) throw EAppError("无法写入文件“" + path + "”");
  TFd file(fd);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than offered; each round starts after those already stored.
    const ssize_t count = write(file.Get(), bytes.data() + written, bytes.size() - written);
    if (count <= 0) throw EAppError("无法写入文件“" + path + "”");
    written += static_cast<std::size_t>(count);
  }
}

bool IsLinkEntry(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts.
  return fs::is_symlink(fs::symlink_status(PathFromUtf8(path), ec));
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(PathFromUtf8(path), ec);
  return ec ? std::string() : PathToUtf8(target);
}

bool CanReadFile(const std::string& path) {
  // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps a FIFO without a
  // writer from blocking the open.
  const TFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  return file.IsOpen();
}

void RemoveFolderTree(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(PathFromUtf8(folder), ec);
}

std::string ErrorCodeText(const std::error_code& error) { return error.message(); }

std::string MakeLinkEntry(const std::string& path, const std::string& target) {
  if (symlink(target.c_str(), path.c_str()) == 0) return "";
  return ErrorCodeText(std::error_code(errno, std::generic_category()));
}

// The limit counts bytes, not characters: with a NAME_MAX of 255, 86 Chinese characters of three
// bytes each (258) do not fit.
bool FileNameLengthFits(const std::string& name) { return name.size() <= NAME_MAX; }

std::string FileNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "不是文件名";
  if (name.find('/') != std::string::npos) return "名字中有\"/\"";
  return "";
}

}  // namespace lanqi
