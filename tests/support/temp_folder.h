// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lanqi::test {

class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // Path of a file inside the folder.
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

// The whole content of a file, byte for byte.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Writes bytes at offset without changing the rest of the file (no truncation).
void WriteFileBytesAt(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes);
// The same for a path in UTF-8, as the program names files (on Windows a narrow path would be
// read in the ANSI code page).
std::string ReadFileBytes(const std::string& utf8Path);
void WriteFileBytes(const std::string& utf8Path, const std::string& bytes);

}  // namespace lanqi::test
