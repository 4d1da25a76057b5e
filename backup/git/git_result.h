// What one step through git did, in one shape for every step of the git layer: a caller cannot
// drop it unseen, and a failure always carries git's reason.
#pragma once

#include <string>
#include <utility>

namespace lanqi {

struct [[nodiscard]] TGitResult {
  std::string Command;     // what ran
  bool Succeeded = false;
  std::string Output;      // git's output; its reason when the step failed
  bool Told = false;       // the user was told of something already (a warning of its own)

  explicit operator bool() const { return Succeeded; }

  // A step that went through (empty: there was nothing to do); one that failed for the reason.
  static TGitResult Done(std::string command) { return {std::move(command), true, "", false}; }
  static TGitResult Failure(std::string reason) { return {"", false, std::move(reason), false}; }
};

}  // namespace lanqi
