// Data files on Windows: the file itself is opened with no sharing from the read to the write,
// so the other program cannot open it meanwhile and retries.
#include "platform/data_files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD NoSharing = 0;

bool IsBusy(DWORD error) {
  // A file being deleted by its holder answers "access denied" until the holder lets it go.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

[[noreturn]] void RaiseOpenFailure(const std::string& path, DWORD error) {
  if (IsBusy(error)) throw EFileBusy("文件“" + path + "”正被其他程序使用");
  throw EAppError("无法打开文件“" + path + "”：" + SystemErrorText(error));
}

void WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
      throw EAppError("无法写入文件“" + path + "”：" + SystemErrorText(GetLastError()));
    bytes.remove_prefix(written);
  }
}

}  // namespace

// A missing file is created empty when it is taken, so that two programs that both find none
// cannot both write one; such a file counts as missing and goes again unless something is
// written into it.
struct TDataFile::TState {
  THandle File;
  bool CreatedEmpty = false;

  bool DeleteThroughHandle() {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(File.Get(), FileDispositionInfo, &disposition, sizeof disposition)) return false;
    File.Close();
    return true;
  }
};

TDataFile::TDataFile(std::string path, int waitMilliseconds) : FPath(std::move(path)), FState(std::make_unique<TState>()) {
  const std::wstring file = Wide(FPath);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    FState->File = THandle(CreateFileW(file.c_str(), Access, NoSharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    if (FState->File.IsOpen()) {
      FState->CreatedEmpty = error != ERROR_ALREADY_EXISTS;
      return;
    }
    if (!IsBusy(error) || std::chrono::steady_clock::now() >= deadline) RaiseOpenFailure(FPath, error);
    // Short polls: a holder keeps a file only for one read and one write.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TDataFile::~TDataFile() {
  if (FState->File.IsOpen() && FState->CreatedEmpty) FState->DeleteThroughHandle();
}

std::optional<std::string> TDataFile::Read(std::size_t spareBytes) {
  if (!FState->File.IsOpen() || FState->CreatedEmpty) return std::nullopt;
  LARGE_INTEGER size{};
  LARGE_INTEGER start{};
  if (!GetFileSizeEx(FState->File.Get(), &size) || !SetFilePointerEx(FState->File.Get(), start, nullptr, FILE_BEGIN))
    throw EAppError("无法读取文件“" + FPath + "”：" + SystemErrorText(GetLastError()));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart) + spareBytes);
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD count = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!ReadFile(FState->File.Get(), bytes.data() + done, chunk, &count, nullptr))
      throw EAppError("无法读取文件“" + FPath + "”：" + SystemErrorText(GetLastError()));
    if (count == 0) break;
    done += count;
  }
  if (done == 0) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

void TDataFile::Replace(std::initializer_list<std::string_view> pieces) {
  if (!FState->File.IsOpen()) {
    // Deleted by this holder before: created anew, with no sharing.
    FState->File = THandle(CreateFileW(Wide(FPath).c_str(), Access, NoSharing, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FState->File.IsOpen()) RaiseOpenFailure(FPath, GetLastError());
  }
  FState->CreatedEmpty = false;
  const HANDLE file = FState->File.Get();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    throw EAppError("无法写入文件“" + FPath + "”：" + SystemErrorText(GetLastError()));
  for (std::string_view bytes : pieces) WriteAll(file, bytes, FPath);
  if (!SetEndOfFile(file) || !FlushFileBuffers(file))
    throw EAppError("无法写入文件“" + FPath + "”：" + SystemErrorText(GetLastError()));
}

bool TDataFile::SetAside(const std::string& newPath) {
  if (!FState->File.IsOpen()) return false;
  // Renamed through the held handle, which then lets it go: the data file is missing now.
  const std::wstring target = Wide(newPath);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (!SetFileInformationByHandle(FState->File.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
    return false;
  FState->File.Close();
  FState->CreatedEmpty = false;
  return true;
}

bool TDataFile::Delete() {
  if (!FState->File.IsOpen()) return false;
  const bool existed = !FState->CreatedEmpty;
  // Deleted through the held handle: nobody can open the file between the decision and the deed.
  if (!FState->DeleteThroughHandle()) throw EAppError("Failed to delete");
  FState->CreatedEmpty = false;
  return existed;
}

}  // namespace lanqi
