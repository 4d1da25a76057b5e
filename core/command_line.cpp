/*
 * Splits a Windows command line into arguments and writes a single argument in the same quoting.
 * The two functions mirror each other for arguments after the program: QuoteWindowsArgument
 * doubles the backslashes that SplitWindowsCommandLine halves, so a change to one rule needs its
 * match in the other. The program name has simpler rules and is read by a loop of its own.
 */
#include "core/command_line.h"

namespace lanqi {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  while (i < n && IsBlank(commandLine[i])) ++i;
  // Empty or all-blank input gives no arguments, not even an empty program name.
  if (i == n) return arguments;
  // The program: no escapes, a quote only groups.
  std::string program;
  bool quoted = false;
  for (; i < n && (quoted || !IsBlank(commandLine[i])); ++i) {
    if (commandLine[i] == '"')
      quoted = !quoted;
    else
      program += commandLine[i];
  }
  arguments.push_back(program);
  for (;;) {
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i == n) break;
    std::string argument;
    quoted = false;
    while (i < n && (quoted || !IsBlank(commandLine[i]))) {
      // The backslashes are counted first, since their meaning hangs on what follows: three and a
      // quote give one backslash and a literal quote, two and a quote give one backslash and
      // switch grouping.
      std::size_t backslashes = 0;
      while (i < n && commandLine[i] == '\\') ++backslashes, ++i;
      if (i < n && commandLine[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          argument += '"';  // "" inside quotes: a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, '\\');
        if (i < n && (quoted || !IsBlank(commandLine[i]))) argument += commandLine[i++];
      }
    }
    // Kept even when empty, so that "" yields an empty argument.
    arguments.push_back(argument);
  }
  return arguments;
}

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each becomes two, and the quote is escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace lanqi
