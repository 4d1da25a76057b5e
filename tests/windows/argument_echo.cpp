// argument_echo ARGUMENT...: prints its working folder, then each argument it received, as hex
// digits on a line each, and exits with the number of arguments.
#include <cstdio>
#include <filesystem>

#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  const auto arguments = lanqi::ProgramArguments(argc, argv);
  std::printf("%s\n", lanqi::LowerHex(lanqi::PathToUtf8(std::filesystem::current_path())).c_str());
  for (std::size_t i = 1; i < arguments.size(); ++i) std::printf("%s\n", lanqi::LowerHex(arguments[i]).c_str());
  return static_cast<int>(arguments.size()) - 1;
}
