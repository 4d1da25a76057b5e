/*
 * Returns paths unchanged and sets file modes directly.
 */
#include "tests/support/host_path.h"

namespace lanqi::test {

namespace fs = std::filesystem;

fs::path HostPath(const fs::path& path) { return path; }

// The add option keeps the mode bits already set.
void MakeHostExecutable(const fs::path& path) { fs::permissions(path, fs::perms::owner_all, fs::perm_options::add); }

}  // namespace lanqi::test
