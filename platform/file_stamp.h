// What tells, without reading a file, that it may have changed since it was last read: its size,
// the times its content and its record last changed (where the system keeps the second), and
// its identity on its volume (a file replaced by another of the same size and time differs).
#pragma once

#include <cstdint>
#include <string>

namespace lanqi {

struct TFileStamp {
  bool Read = false;
  std::uint64_t Size = 0;
  std::int64_t Modified = 0;  // in the system's own units: compared, never shown
  std::int64_t Changed = 0;
  std::string Identity;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp ReadFileStamp(const std::string& path);

}  // namespace lanqi
