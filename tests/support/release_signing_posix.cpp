/*
 * Hashes the finished file and signs that digest with its name, platform and version, so signing
 * must follow the last write.
 */
#include "platform/digest.h"
#include "signing/release_signer.h"
#include "tests/support/release_signing.h"

namespace lanqi::test {

void SignForRelease(const std::filesystem::path& file, const std::string& name, const std::string& platform,
                    const std::string& version) {
  WriteSignatureFile(file.string(), {SignEntry(LANQI_RELEASE_KEY_FILE, {name, platform, version, FileSha256(file.string())})});
}

}  // namespace lanqi::test
