/*
 * Streams bytes into a temporary file that carries the process number, and renames it over the
 * target in Commit. A failed write or commit throws an error naming the target and leaves
 * FCommitted false, so the destructor removes the temporary file.
 */
#include "library/safe_file_writer.h"

#include <charconv>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

EAppError WriteFailure(const std::filesystem::path& target) {
  return EAppError("无法写入文件“" + PathToUtf8(target) + "”");
}

}  // namespace

void RemoveAbandonedDownloads(const std::filesystem::path& folder) {
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current folder. A folder that
  // cannot be read ends the loop without an error.
  for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, ec), end; !ec && entry != end;
       entry.increment(ec)) {
    const std::string name = PathToUtf8(entry->path().filename());
    const auto marker = name.rfind(DownloadingMarker);
    if (marker == std::string::npos) continue;
    const std::string number = name.substr(marker + std::string_view(DownloadingMarker).size());
    long processId = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), processId);
    // Only a whole number after the last marker counts: "a.zip.downloading-4711" gives process
    // 4711, while "a.zip.downloading-4711.bak" is left alone.
    if (number.empty() || error != std::errc() || stop != number.data() + number.size()) continue;
    std::error_code ignored;
    if (!IsProcessRunning(processId) && entry->is_regular_file(ignored)) std::filesystem::remove(entry->path(), ignored);
  }
}

TSafeFileWriter::TSafeFileWriter(std::filesystem::path target) : FTarget(std::move(target)) {
  RemoveAbandonedDownloads(FTarget.parent_path());
  FTemporary = FTarget;
  FTemporary += DownloadingMarker + std::to_string(CurrentProcessId());
  FFile.open(FTemporary, std::ios::binary | std::ios::trunc);
  if (!FFile) throw WriteFailure(FTarget);
}

TSafeFileWriter::~TSafeFileWriter() {
  if (FCommitted) return;
  FFile.close();
  std::error_code ec;
  std::filesystem::remove(FTemporary, ec);
}

void TSafeFileWriter::Write(std::string_view bytes) {
  FFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!FFile) throw WriteFailure(FTarget);
}

void TSafeFileWriter::Commit() {
  // Closing flushes the last buffered bytes, so a full disk may show only here; the check must
  // come before the rename.
  FFile.close();
  if (!FFile) throw WriteFailure(FTarget);
  if (!RenameOver(PathToUtf8(FTemporary), PathToUtf8(FTarget))) throw WriteFailure(FTarget);
  FCommitted = true;
}

}  // namespace lanqi
