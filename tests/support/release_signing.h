// Programs the tests publish, signed as the publisher signs a release: with the build's key,
// whose public half the programs under test embed.
#pragma once

#include <filesystem>
#include <string>

namespace lanqi::test {

// Writes FILE.sig beside file for the entry (name, platform, version and the file's SHA-256).
void SignForRelease(const std::filesystem::path& file, const std::string& name, const std::string& platform,
                    const std::string& version);

}  // namespace lanqi::test
