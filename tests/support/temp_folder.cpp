/*
 * Makes a randomly named folder that lives as long as its object, and reads and writes whole files
 * in binary mode so that no line ending is translated. The UTF-8 overloads convert the path and
 * hand over to the others.
 */
#include "tests/support/temp_folder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/utf8_path.h"

namespace lanqi::test {

TTempFolder::TTempFolder() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("lanqi-test-" + std::to_string(random()));
    // False means the folder exists already, so only one made by this call is adopted and later
    // deleted.
    if (std::filesystem::create_directory(candidate)) {
      FPath = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  // With an error_code a failed removal is ignored instead of throwing out of the destructor.
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileBytesAt(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes) {
  // This mode does not create a missing file; the failed open is noticed at the flush below.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileBytes(const std::string& utf8Path) { return ReadFileBytes(PathFromUtf8(utf8Path)); }

void WriteFileBytes(const std::string& utf8Path, const std::string& bytes) { WriteFileBytes(PathFromUtf8(utf8Path), bytes); }

}  // namespace lanqi::test
