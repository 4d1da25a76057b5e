// What the upload dialog guesses from a chosen file: from the publisher's signature beside a
// program's build, else from its name.
#pragma once

#include <cstdint>
#include <string>

namespace lanqi {

struct TUploadGuess {
  std::string Name;
  std::int64_t MainVer = 0;
  std::int64_t SubVer = 0;
  std::int64_t Rev = 0;
  int PlatformIndex = 1;  // index into TargetPlatforms
};

// Name: the base name up to its first "-" (else "_", else "."). Version: the first three runs of
// digits. Platform: .deb and .rpm files by extension, otherwise "64" in the name means Win64.
TUploadGuess GuessUploadInfo(const std::string& fileName);

// A build signed by the publisher names itself: the entry its signature is for (the admin
// edition last, which the launcher publishes itself) and its platform, at version 0.0.0, which
// stores the signed build time. Any other file: GuessUploadInfo.
TUploadGuess GuessUploadOfFile(const std::string& path);

}  // namespace lanqi
