/*
 * Splits a command line with one index that moves forward, first past the program's name, then
 * word by word, joining quoted and bare pieces that touch.
 */
#include "tests/posix_bridge/msys_command_line.h"

#include <algorithm>

namespace lanqi::bridge {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> MsysArguments(const std::string& commandLine) {
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  // A backslash escapes nothing in the program's name; only the double quotes count.
  for (bool quoted = false; i < n && (quoted || !IsBlank(commandLine[i])); ++i)
    if (commandLine[i] == '"') quoted = !quoted;
  std::vector<std::string> arguments;
  for (;;) {
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i == n) return arguments;
    std::string word;
    while (i < n && !IsBlank(commandLine[i])) {
      const char c = commandLine[i++];
      if (c == '"') {
        for (; i < n && commandLine[i] != '"'; ++i) {
          if (commandLine[i] == '\\' && i + 1 < n && (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) ++i;
          word += commandLine[i];
        }
        ++i;
      } else if (c == '\'') {
        const std::size_t end = std::min(commandLine.find('\'', i), n);
        word += commandLine.substr(i, end - i);
        i = end + 1;
      } else {
        word += c;
      }
    }
    // Added even when empty, so "" gives an empty argument.
    arguments.push_back(word);
  }
}

}  // namespace lanqi::bridge
