// How an MSYS2 program started by a Windows program (Git for Windows' bash, sh, ssh) makes its
// arguments of the command line it is given, the rule git's quoting for MSYS2's sh relies on
// (it wraps a word holding a blank, \, ", ', {, ?, * or ~ in double quotes and escapes \ and "):
// words end at blanks; double quotes group, and inside them a backslash escapes a double quote
// or a backslash (before anything else it stays); single quotes group with nothing escaped;
// elsewhere every character stands for itself. Not imitated: the wildcards, braces and "~" that
// MSYS2 expands in unquoted words (neither git nor the engine leaves one unquoted).
#pragma once

#include <string>
#include <vector>

namespace lanqi::bridge {

// The arguments of a whole command line, the program's own name left out (it ends at the first
// blank outside double quotes, as Windows reads it).
std::vector<std::string> MsysArguments(const std::string& commandLine);

}  // namespace lanqi::bridge
