/*
 * Copies bytes between char and char8_t strings, because a path takes plain char text in the
 * system's encoding, which on Windows need not be UTF-8.
 */
#include "core/utf8_path.h"

namespace lanqi {

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace lanqi
