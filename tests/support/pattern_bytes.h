// Bytes that look random but are the same for the same seed on every system and run.
#pragma once

#include <cstdint>
#include <string>

namespace lanqi::test {

std::string PatternBytes(std::size_t size, std::uint64_t seed);

}  // namespace lanqi::test
