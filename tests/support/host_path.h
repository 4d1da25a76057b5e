// The files of a test as the machine that runs its services (the sshd, the bridge of the POSIX
// programs: Linux) has them. On Linux they are the test's own; under Wine a Windows path names
// a Unix file, and what makes a file executable there is the Unix file's mode.
#pragma once

#include <filesystem>

namespace lanqi::test {

// The path as the services' machine names it (a server's folder in a configuration).
std::filesystem::path HostPath(const std::filesystem::path& path);
// Lets the services' machine run the file (a hook, a script).
void MakeHostExecutable(const std::filesystem::path& path);

}  // namespace lanqi::test
