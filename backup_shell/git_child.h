// Git as the restricted shell runs it: by its argument list, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

// Runs git with arguments, its output (both streams) in output; true when it succeeded.
bool RunGit(const std::vector<std::string>& arguments, std::string& output);

// Runs git with arguments, its standard output alone in output (what git reads out); true when
// it succeeded.
bool ReadGit(const std::vector<std::string>& arguments, std::string& output);

// Runs git with arguments and input on its standard input; its error output in messages; true
// when it succeeded.
bool RunGitWithInput(const std::vector<std::string>& arguments, const std::string& input, std::string& messages);

// Replaces this process with git, which then talks to the client itself (a push, a fetch).
// Returns only when git could not be started, with the reason.
std::string ExecGit(const std::vector<std::string>& arguments);

}  // namespace lanqi
