#include "backup_shell/forced_command.h"

#include <filesystem>

#include "backup/protocol/shell_quote.h"

namespace lanqi {

namespace {

// The word as it is, when a shell and sshd's own splitting both take it as one word unchanged.
std::string Word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789/._-+,:@") == std::string::npos;
  return plain ? text : ShellQuote(text);
}

}  // namespace

std::string OwnProgramPath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ShellInvocation(const TShellOptions& options) {
  return Word(OwnProgramPath()) + " --base " + Word(options.Base) + SizeArguments(options);
}

std::string ForcedKeyLine(const std::string& command, const std::string& key) {
  std::string escaped;
  for (const char c : command) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  return "restrict,command=\"" + escaped + "\" " + key;
}

}  // namespace lanqi
