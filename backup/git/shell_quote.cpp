#include "backup/git/shell_quote.h"

namespace lanqi {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string SshCommand(const std::string& host, const std::string& remoteCommand) {
  // "--" ends ssh's options: a host name from the configuration cannot pose as one.
  return std::string("ssh ") + SshLinkOptions + " -- " + ShellQuote(host) + " " + ShellQuote(remoteCommand);
}

}  // namespace lanqi
