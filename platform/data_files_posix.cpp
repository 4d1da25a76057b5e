#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "core/utf8_path.h"
#include "platform/data_files.h"
#include "platform/posix_fd.h"

namespace lanqi {

namespace {

std::string SystemError(int error) { return std::strerror(error); }

// The locked lock file's descriptor.
int LockDataFile(const std::string& dataFile, int waitMilliseconds) {
  const std::string lockFile = dataFile + ".lock";
  TFd fd(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) throw EAppError("无法打开文件“" + lockFile + "”：" + SystemError(errno));
  // Short polls: a holder keeps the lock only for one read and one write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) throw EAppError("无法锁定文件“" + lockFile + "”：" + SystemError(error));
    if (std::chrono::steady_clock::now() >= deadline) throw EFileBusy("文件“" + dataFile + "”正被其他程序使用");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fd.Release();
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t spareBytes) {
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(path), ec)) return std::nullopt;
  TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) throw EAppError("无法读取文件“" + path + "”：" + SystemError(errno));
  // One buffer of the file's size: a log of megabytes is neither regrown nor copied.
  struct stat status {};
  const std::size_t expected = fstat(fd.Get(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
  std::string bytes;
  bytes.reserve(expected + spareBytes);
  bytes.resize(expected);
  std::size_t done = 0;
  int error = 0;
  char tail[4096];
  for (;;) {
    // Past the expected size a small buffer finds the end (or what a writer added meanwhile).
    const bool full = done == bytes.size();
    const ssize_t count = full ? read(fd.Get(), tail, sizeof tail) : read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      if (full) bytes.append(tail, static_cast<std::size_t>(count));
      done += static_cast<std::size_t>(count);
    } else if (count == 0 || errno != EINTR) {
      error = count < 0 ? errno : 0;
      break;
    }
  }
  bytes.resize(done);
  fd.Close();
  if (error != 0) throw EAppError("无法读取文件“" + path + "”：" + SystemError(error));
  return bytes;
}

void ReplaceFileAtomically(const std::string& path, std::initializer_list<std::string_view> pieces) {
  std::random_device random;
  const std::string temporary = path + ".writing-" + std::to_string(random() % 1000000);
  TFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) throw EAppError("无法写入文件“" + path + "”：" + SystemError(errno));
  int error = 0;
  for (std::string_view bytes : pieces) {
    std::size_t done = 0;
    while (done < bytes.size() && error == 0) {
      const ssize_t written = write(fd.Get(), bytes.data() + done, bytes.size() - done);
      if (written > 0)
        done += static_cast<std::size_t>(written);
      else if (errno != EINTR)
        error = errno;
    }
  }
  if (error == 0 && fsync(fd.Get()) != 0) error = errno;
  fd.Close();
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw EAppError("无法写入文件“" + path + "”：" + SystemError(error));
  }
}

bool DeleteFileIfExists(const std::string& path) {
  std::error_code ec;
  const auto file = PathFromUtf8(path);
  if (!std::filesystem::exists(file, ec)) return false;
  std::filesystem::remove(file, ec);
  if (std::filesystem::exists(file, ec)) throw EAppError("Failed to delete");
  return true;
}

}  // namespace

// A lock file beside the data file (plan.data.lock …) carries an exclusive advisory lock: the
// data file itself is replaced by renaming, so it cannot carry the lock.
struct TDataFile::TState {
  TFd Lock;
};

TDataFile::TDataFile(std::string path, int waitMilliseconds)
    : FPath(std::move(path)), FState(std::make_unique<TState>()) {
  FState->Lock.Reset(LockDataFile(FPath, waitMilliseconds));
}

TDataFile::~TDataFile() = default;  // closing the lock file releases the lock

std::optional<std::string> TDataFile::Read(std::size_t spareBytes) {
  auto bytes = ReadWholeFile(FPath, spareBytes);
  if (bytes && bytes->empty()) return std::nullopt;
  return bytes;
}

void TDataFile::Replace(std::initializer_list<std::string_view> pieces) { ReplaceFileAtomically(FPath, pieces); }

bool TDataFile::Delete() { return DeleteFileIfExists(FPath); }

bool TDataFile::SetAside(const std::string& newPath) { return rename(FPath.c_str(), newPath.c_str()) == 0; }

}  // namespace lanqi
