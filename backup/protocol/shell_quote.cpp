#include "backup/protocol/shell_quote.h"

#include <string_view>

namespace lanqi {

namespace {

// The text in single quotes; each special character closes them, goes escaped by a backslash,
// and opens them again.
std::string SingleQuoted(const std::string& text, std::string_view special) {
  std::string quoted = "'";
  for (char c : text) {
    if (special.find(c) != std::string_view::npos)
      quoted += std::string("'\\") + c + "'";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string ShellQuote(const std::string& text) { return SingleQuoted(text, "'"); }

std::string GitQuote(const std::string& text) { return SingleQuoted(text, "'!"); }

std::string SshCommand(const std::string& host, const std::string& remoteCommand, const std::string& options) {
  // "--" ends ssh's options: a host name from the configuration cannot pose as one.
  return std::string("ssh ") + SshLinkOptions + options + " -- " + ShellQuote(host) + " " + ShellQuote(remoteCommand);
}

}  // namespace lanqi
