// The names the desktop and the server agree on: a user's repository in the server's folder, the
// users whose repository may be removed, the tags that keep a replaced history.
#pragma once

#include <string>

namespace lanqi {

// Why name cannot name one repository in the server's folder and nothing else (another path, an
// option of a command), or empty text when it can.
std::string RepoNameError(const std::string& name);

// Test users' names start with "test" in any case; only their repositories may be removed.
bool IsTestUser(const std::string& userName);

// The tag that keeps the server's branch before the check's forced push: the minute it was made
// ("YYYYMMDD_HHMM") with the mark, and "_2", "_3"… when that name is taken.
std::string ForcePushTagName(const std::string& minute);
bool IsForcePushTagName(const std::string& name);

}  // namespace lanqi
