// File-system paths from the UTF-8 texts the program handles, and back, on every system.
#pragma once

#include <filesystem>
#include <string>

namespace lanqi {

std::filesystem::path PathFromUtf8(const std::string& text);
std::string PathToUtf8(const std::filesystem::path& path);

}  // namespace lanqi
