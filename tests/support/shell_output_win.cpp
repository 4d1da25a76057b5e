#include "tests/support/shell_output.h"

#include "platform/machine.h"
#include "platform/processes.h"

namespace lanqi::test {

// Under Wine the command runs in the sh of the tests' Git for Windows (…\Git\cmd\git.exe on
// PATH), a stand-in that runs the Linux sh: the test's Windows paths in it are read as MSYS2
// reads them.
std::string ShellOutput(const std::string& command) {
  const std::string git = FindProgramInPath("git");
  const std::string cmd = git.substr(0, git.find_last_of('\\'));
  std::string output;
  RunProgram(cmd.substr(0, cmd.find_last_of('\\')) + "\\bin\\sh.exe", {"-c", "(" + command + ") 2>&1 </dev/null"}, "",
             TStandardError::Merge, output);
  return output;
}

}  // namespace lanqi::test
