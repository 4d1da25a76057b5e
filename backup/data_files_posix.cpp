/*
 * Guards data files shared between processes and reads, replaces or deletes them whole. The read
 * and replace functions take no lock themselves, so a caller that reads, changes and writes back
 * must keep a TFileLock alive over all three steps. Failures come out as exceptions.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "app_platform.h"
#include "data_files.h"

namespace lanqi {

namespace {

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace

// The lock sits on a file of its own because ReplaceFileAtomically puts a new file under the data
// file's name, and a lock on the old one would no longer exclude anybody. With a wait of 0 the
// lock is still tried once.
TFileLock::TFileLock(const std::string& dataFile, int waitMilliseconds) {
  const std::string lockFile = dataFile + ".lock";
  FFd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FFd < 0) throw EAppError("无法打开文件“" + lockFile + "”：" + SystemError(errno));
  // Short polls: a holder keeps the lock only for one read and one write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  while (flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // Kept before close, which may overwrite errno. The destructor does not run when the
      // constructor throws, so the descriptor is closed here.
      const int error = errno;
      close(FFd);
      throw EAppError("无法锁定文件“" + lockFile + "”：" + SystemError(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      close(FFd);
      throw EFileBusy("文件“" + dataFile + "”正被其他程序使用");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TFileLock::~TFileLock() {
  if (FFd >= 0) close(FFd);  // closing releases the lock
}

// A missing file gives nullopt, an empty one an empty string.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(path), ec)) return std::nullopt;
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw EAppError("无法读取文件“" + path + "”");
  std::string bytes(std::istreambuf_iterator<char>(file), {});
  if (file.bad()) throw EAppError("无法读取文件“" + path + "”");
  return bytes;
}

void ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
  std::random_device random;
  // In the same folder as the target, since rename replaces a file in one step only within one
  // file system.
  const std::string temporary = path + ".writing-" + std::to_string(random() % 1000000);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EAppError("无法写入文件“" + path + "”：" + SystemError(errno));
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    // A write may take only a part: of 10 bytes with 4 taken, the next call starts at byte 4 and
    // offers 6.
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0)
      done += static_cast<std::size_t>(written);
    else if (errno != EINTR)
      error = errno;
  }
  // The bytes must be on disk before the name points to them, or a crash could leave a truncated
  // file under path.
  if (error == 0 && fsync(fd) != 0) error = errno;
  close(fd);
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw EAppError("无法写入文件“" + path + "”：" + SystemError(error));
  }
}

void DeleteFileIfExists(const std::string& path) {
  std::error_code ec;
  const auto file = PathFromUtf8(path);
  if (!std::filesystem::exists(file, ec)) return;
  std::filesystem::remove(file, ec);
  // Judged by whether the file is still there, so one that another process removed first counts as
  // deleted.
  if (std::filesystem::exists(file, ec)) throw EAppError("Failed to delete");
}

}  // namespace lanqi
