// The overview of every repository in the server's folder, in the listing's form, made by the
// restricted shell itself.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace lanqi {

// The space the folder takes on disk in KiB, each file once however many links it has (as du -sk).
std::uintmax_t DiskKiB(const std::filesystem::path& folder);

// The users' repositories in base ("NAME.git"), in order; the folders of the shell's own (a dot
// first) are none of them.
std::vector<std::string> RepoFolderNames(const std::filesystem::path& base, std::error_code& ec);

// Writes the listing of base's repositories to out; the exit code (3: base cannot be read).
int ListUsers(const std::string& base, std::ostream& out, std::ostream& messages);

}  // namespace lanqi
