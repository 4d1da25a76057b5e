// A file's digest, read in pieces: the same on every system.
#include <fstream>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "platform/digest.h"

namespace lanqi {

std::string FileSha256(const std::string& path) {
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw EAppError("无法读取“" + path + "”");
  TSha256 digest;
  char buffer[1 << 16];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) digest.Update({buffer, static_cast<std::size_t>(file.gcount())});
  if (file.bad()) throw EAppError("无法读取“" + path + "”");
  return digest.HexDigest();
}

}  // namespace lanqi
