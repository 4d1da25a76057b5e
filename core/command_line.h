// Command lines in the form Windows keeps them (a Run value, a shortcut's arguments): a program
// path, quoted when it holds blanks, then arguments.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

// The arguments of a command line as Windows programs receive them: the first (the program)
// ends at a blank or its closing quote; in the others quotes group blanks, 2n backslashes before
// a quote give n and the quote groups, 2n+1 give n and a literal quote.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

// One argument written so that a Windows program receives it whole and unchanged: quoted when
// empty or holding a blank or a quote, a quote and the backslashes before it escaped, the
// backslashes before the closing quote doubled.
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace lanqi
