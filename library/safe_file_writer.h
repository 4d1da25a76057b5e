// Writes a file so that it appears whole or not at all: the bytes go to a temporary file beside
// the target, which replaces the target only on Commit. Leftovers of killed downloads in the
// folder are removed first.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace lanqi {

// The temporary file of a download is the target's name, this marker and the process number.
inline constexpr const char* DownloadingMarker = ".downloading-";

// Removes the temporary files in folder left by downloads whose process no longer runs.
void RemoveAbandonedDownloads(const std::filesystem::path& folder);

class TSafeFileWriter {
 public:
  explicit TSafeFileWriter(std::filesystem::path target);
  // Without a commit the temporary file is removed and the target stays as it was.
  ~TSafeFileWriter();
  TSafeFileWriter(const TSafeFileWriter&) = delete;
  TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  std::filesystem::path FTarget;
  std::filesystem::path FTemporary;
  std::ofstream FFile;
  bool FCommitted = false;
};

}  // namespace lanqi
