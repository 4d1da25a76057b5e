/*
 * Runs a command through popen and collects what it prints until the pipe ends.
 */
#include "tests/support/shell_output.h"

#include <array>
#include <cstdio>
#include <memory>

namespace lanqi::test {

namespace {

struct TPipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

std::string ShellOutput(const std::string& command) {
  // The parentheses make both redirections cover the whole command: in "a; b" the errors of a are
  // caught too.
  std::unique_ptr<FILE, TPipeCloser> pipe(popen(("(" + command + ") 2>&1 </dev/null").c_str(), "r"));
  std::string output;
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::size_t read = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), read);
  return output;
}

}  // namespace lanqi::test
