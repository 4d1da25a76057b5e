// Writes a file so that it appears whole or not at all: the bytes go to a temporary file beside
// the target, which replaces the target only on Commit.
#pragma once

#include <filesystem>
#include <fstream>
#include <string_view>

namespace lanqi {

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
