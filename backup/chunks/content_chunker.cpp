#include "backup/chunks/content_chunker.h"

#include <array>

namespace lanqi {

namespace {

// 256 values drawn by SplitMix64 from a fixed seed: written once, read by every backup since.
constexpr std::array<std::uint64_t, 256> MakeGear() {
  std::array<std::uint64_t, 256> gear{};
  std::uint64_t state = 0x6c616e71692d6364;  // "lanqi-cd"
  for (auto& value : gear) {
    state += 0x9e3779b97f4a7c15;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111eb;
    value = mixed ^ (mixed >> 31);
  }
  return gear;
}
constexpr std::array<std::uint64_t, 256> Gear = MakeGear();

// The fingerprint shifts left one bit a byte, so its top bits depend on the last 64 bytes; the
// masks take the top bits. Before the average size a cut needs 22 zero bits (rarer), after it 18
// (likelier): chunk sizes gather around the average (normalisation level 2).
constexpr std::uint64_t TopBits(int count) { return ~std::uint64_t{0} << (64 - count); }
constexpr std::uint64_t MaskBeforeAverage = TopBits(22);
constexpr std::uint64_t MaskAfterAverage = TopBits(18);

}  // namespace

std::size_t NextChunkLength(const std::uint8_t* data, std::size_t size) {
  if (size <= MinChunkSize) return size;
  const std::size_t end = size < MaxChunkSize ? size : MaxChunkSize;
  const std::size_t average = end < AverageChunkSize ? end : AverageChunkSize;
  std::uint64_t fingerprint = 0;
  std::size_t i = MinChunkSize;
  for (; i < average; ++i) {
    fingerprint = (fingerprint << 1) + Gear[data[i]];
    if ((fingerprint & MaskBeforeAverage) == 0) return i + 1;
  }
  for (; i < end; ++i) {
    fingerprint = (fingerprint << 1) + Gear[data[i]];
    if ((fingerprint & MaskAfterAverage) == 0) return i + 1;
  }
  return end;
}

}  // namespace lanqi
