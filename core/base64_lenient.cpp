/*
 * Decodes Base64 by shifting six bits per character into an accumulator and taking out a byte once
 * eight are waiting.
 */
#include "core/base64_lenient.h"

#include <cstdint>

namespace lanqi {

namespace {

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string DecodeBase64Lenient(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    int sextet = SextetOf(c);
    if (sextet < 0) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    bitCount += 6;
    // "TQ" brings 12 bits: the upper eight give "M", and the four left over are never written.
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace lanqi
