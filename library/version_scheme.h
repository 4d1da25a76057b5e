// Version numbers of library entries: numbered major.minor.revision, or dated in Unix seconds.
#pragma once

#include <cstdint>

namespace lanqi {

// The largest parts of a numbered version a technician may give (the upload dialog's boxes).
inline constexpr int MaxMajorVersion = 999;
inline constexpr int MaxMinorVersion = 999;
inline constexpr int MaxRevision = 999999;

std::int64_t NumberedVersion(std::int64_t major, std::int64_t minor, std::int64_t revision);

struct TVersionParts {
  std::int64_t Major = 0;
  std::int64_t Minor = 0;
  std::int64_t Revision = 0;
};
TVersionParts SplitVersionNum(std::int64_t number);

}  // namespace lanqi
