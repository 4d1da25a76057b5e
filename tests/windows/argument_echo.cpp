// argument_echo ARGUMENT...: prints each argument it received as hex digits on a line of its
// own, and exits with the number of arguments.
#include <cstdio>

#include "core/text_utils.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  const auto arguments = lanqi::ProgramArguments(argc, argv);
  for (std::size_t i = 1; i < arguments.size(); ++i) std::printf("%s\n", lanqi::LowerHex(arguments[i]).c_str());
  return static_cast<int>(arguments.size()) - 1;
}
