/*
 * Packs major, minor and revision into one sortable number and splits it again: 2.5.31 becomes
 * 2005000031 and back.
 */
#include "library/version_scheme.h"


namespace lanqi {

std::int64_t NumberedVersion(std::int64_t major, std::int64_t minor, std::int64_t revision) {
  return (major * 1000 + minor) * 1000000 + revision;
}

TVersionParts SplitVersionNum(std::int64_t number) {
  return {number / 1000000000, (number / 1000000) % 1000, number % 1000000};
}

}  // namespace lanqi
