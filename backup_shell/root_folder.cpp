/*
 * Works through one directory descriptor held open for the object's whole life: files are reached
 * by name relative to it, so a later swap of the path cannot redirect the work. The constructor
 * makes and opens the folder, TakeOver changes its owner and mode, and Read, Write and Remove act
 * inside it. A caller that means to change files takes the folder over first, because until then
 * its owner can replace entries between two calls.
 */
#include "backup_shell/root_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lanqi {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw TRootFolderError{what + "：" + std::strerror(errno)}; }

// Closes a file on every way out.
struct TFile {
  int Fd;
  ~TFile() {
    if (Fd >= 0) close(Fd);
  }
};

}  // namespace

TRootFolder::TRootFolder(const std::string& path) : FPath(path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("无法创建文件夹\"" + path + "\"");
  FFolder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (FFolder < 0) Fail("\"" + path + "\"不是文件夹");
}

void TRootFolder::TakeOver() const {
  struct stat info {};
  // Group and others lose writing, and others gain only passing through: 0775 becomes 0755, and
  // 0700 becomes 0711.
  if (fstat(FFolder, &info) != 0 || fchown(FFolder, 0, 0) != 0 ||
      fchmod(FFolder, ((info.st_mode & 07777) & ~mode_t{022}) | 0711) != 0)
    Fail("无法把文件夹\"" + FPath + "\"交给root");
}

TRootFolder::~TRootFolder() { close(FFolder); }

std::string TRootFolder::Read(const std::string& name) const {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; the type is
  // checked once the descriptor is there.
  const TFile file{openat(FFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.Fd < 0) {
    if (errno == ENOENT) return "";
    Fail("无法读取\"" + FPath + "/" + name + "\"（它不能是链接）");
  }
  struct stat info {};
  if (fstat(file.Fd, &info) != 0) Fail("无法读取\"" + FPath + "/" + name + "\"");
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
    throw TRootFolderError{"\"" + FPath + "/" + name + "\"不是普通文件（或者还有别的名字），请检查后删除它"};
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(file.Fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) Fail("无法读取\"" + FPath + "/" + name + "\"");
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void TRootFolder::Write(const std::string& name, const std::string& text) const {
  const std::string fresh = name + ".lanqi-new";
  // A new file left by an interrupted write would make the O_EXCL open below fail.
  if (unlinkat(FFolder, fresh.c_str(), 0) != 0 && errno != ENOENT) Fail("无法写入\"" + FPath + "/" + name + "\"");
  {
    const TFile file{openat(FFolder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    // The mode given to openat is narrowed by the umask, so it is set again here.
    if (file.Fd < 0 || fchmod(file.Fd, 0644) != 0) Fail("无法写入\"" + FPath + "/" + name + "\"");
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t put = write(file.Fd, text.data() + at, text.size() - at);
      if (put < 0) Fail("无法写入\"" + FPath + "/" + name + "\"");
      at += static_cast<std::size_t>(put);
    }
    // The bytes reach the disk before the rename, so a crash cannot leave the name on a
    // half-written file.
    if (fsync(file.Fd) != 0) Fail("无法写入\"" + FPath + "/" + name + "\"");
  }
  if (renameat(FFolder, fresh.c_str(), FFolder, name.c_str()) != 0) Fail("无法写入\"" + FPath + "/" + name + "\"");
}

void TRootFolder::Remove(const std::string& name) const {
  if (unlinkat(FFolder, name.c_str(), 0) != 0 && errno != ENOENT) Fail("无法删除\"" + FPath + "/" + name + "\"");
}

}  // namespace lanqi
