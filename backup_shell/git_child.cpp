/*
 * Starts git from an argument list, either as a child whose output is collected or in place of
 * this process. The variants differ in what becomes of the error stream and whether input is fed.
 */
#include "backup_shell/git_child.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/processes.h"
#include "platform/program_pipe.h"

namespace lanqi {

namespace {

// Falls back to a fixed path when the search finds nothing.
std::string GitProgram() {
  const std::string found = FindProgramInPath("git");
  return found.empty() ? "/usr/bin/git" : found;
}

}  // namespace

bool RunGit(const std::vector<std::string>& arguments, std::string& output) {
  output.clear();
  return RunProgram(GitProgram(), arguments, "", TStandardError::Merge, output).Succeeded();
}

bool ReadGit(const std::vector<std::string>& arguments, std::string& output) {
  output.clear();
  return RunProgram(GitProgram(), arguments, "", TStandardError::Discard, output).Succeeded();
}

bool RunGitWithInput(const std::vector<std::string>& arguments, const std::string& input, std::string& messages) {
  TProgramPipe git(GitProgram(), arguments, "");
  const bool written = git.Write(input);
  const bool succeeded = git.Finish().Succeeded();
  // Read after Finish, when git has ended. Input that was not fully written counts as failure even
  // if git reports success.
  messages = git.ErrorOutput();
  return written && succeeded;
}

std::string ExecGit(const std::vector<std::string>& arguments) {
  const std::string program = GitProgram();
  // The pointers refer to the caller's strings, and execv needs the closing null.
  std::vector<char*> argv{const_cast<char*>("git")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv failed, as success does not return.
  return "无法启动git（" + program + "）：" + std::strerror(errno);
}

}  // namespace lanqi
