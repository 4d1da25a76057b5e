// Output of a command line of a test's own, run by sh with standard error merged and no input.
#pragma once

#include <string>

namespace lanqi::test {

std::string ShellOutput(const std::string& command);

}  // namespace lanqi::test
