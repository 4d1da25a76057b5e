/*
 * Builds one sh script that starts the commands in the background, each writing to a numbered
 * file, gives the signal after a second, and prints the files in command order.
 */
#include "tests/support/run_together.h"

#include <sstream>

#include "tests/support/shell_output.h"

namespace lanqi::test {

std::vector<std::string> RunTogether(const std::filesystem::path& folder, const std::vector<std::string>& commands) {
  // A signal left by an earlier run would release the first programs early.
  std::filesystem::remove(folder / "go");
  std::string script = "cd '" + folder.string() + "' || exit; ";
  for (std::size_t i = 0; i < commands.size(); ++i) script += commands[i] + " > out" + std::to_string(i) + " 2>&1 & ";
  script += "sleep 1; touch go; wait; for i in $(seq 0 " + std::to_string(commands.size() - 1) + "); do cat out$i; done";
  std::istringstream lines(ShellOutput(script));
  std::vector<std::string> results;
  for (std::string line; std::getline(lines, line);) results.push_back(line);
  return results;
}

}  // namespace lanqi::test
