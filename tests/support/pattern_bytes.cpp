/*
 * Fills a string from a xorshift generator started from the seed.
 */
#include "tests/support/pattern_bytes.h"

namespace lanqi::test {

std::string PatternBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  // Seed 0 starts at 1, since xorshift never leaves zero.
  std::uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

}  // namespace lanqi::test
