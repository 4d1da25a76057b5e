#include "tests/support/release_signing.h"

namespace lanqi::test {

// The Windows tests run nothing they publish, and the publisher's signing is the build
// machine's: their files go unsigned.
void SignForRelease(const std::filesystem::path&, const std::string&, const std::string&, const std::string&) {}

}  // namespace lanqi::test
