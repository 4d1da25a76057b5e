#include "backup/chunks/compressibility.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace lanqi {

namespace {

// Bits a byte above which deflate saves less than about one percent.
constexpr double IncompressibleEntropy = 7.95;
// Too short to tell: compressing it costs nothing anyway.
constexpr std::size_t ShortestJudged = 4096;

}  // namespace

bool LooksIncompressible(std::string_view bytes) {
  if (bytes.size() < ShortestJudged) return false;
  std::array<std::uint64_t, 256> counts{};
  for (const char byte : bytes) ++counts[static_cast<unsigned char>(byte)];
  double entropy = 0;
  const double total = static_cast<double>(bytes.size());
  for (const std::uint64_t count : counts)
    if (count) {
      const double share = static_cast<double>(count) / total;
      entropy -= share * std::log2(share);
    }
  return entropy >= IncompressibleEntropy;
}

}  // namespace lanqi
