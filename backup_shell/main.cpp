// lanqi-backup-shell: the forced command of the desktops' key on the backup server. It carries
// out exactly the commands the desktop sends (SSH_ORIGINAL_COMMAND) and refuses everything else;
// linked as a repository's pre-receive hook, it keeps the repository append-only.
//   lanqi-backup-shell --base DIR [--max-push SIZE] [--min-free SIZE] [--user NAME]
//     the forced command: of the desktops' shared key, or (--user) of one user's own key
//   lanqi-backup-shell --base DIR --authorized-keys ACCOUNT   sshd's AuthorizedKeysCommand
//   lanqi-backup-shell --base DIR --remove-key NAME           the administrator, for a lost computer
//   lanqi-backup-shell --install --base DIR --account USER --key FILE.pub [--max-push SIZE]
//     [--min-free SIZE] [--sshd-config FILE]                   the administrator sets the server up
//   lanqi-backup-shell --base DIR --maintain [--keep daily=14,weekly=8,monthly=12,yearly=5]
//     the administrator's scheduled housekeeping, old backups dropped by the policy
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "backup/protocol/server_commands.h"
#include "backup_shell/key_access.h"
#include "backup_shell/key_store.h"
#include "backup_shell/maintenance.h"
#include "backup_shell/push_rules.h"
#include "backup_shell/repo_guard.h"
#include "backup_shell/server_install.h"
#include "backup_shell/server_steps.h"
#include "backup_shell/shell_options.h"
#include "platform/processes.h"

using namespace lanqi;

namespace {

// Enough of a refused line to recognise it in the log.
constexpr std::size_t ShownBytes = 300;

// The line as it may be shown: control characters as \xNN, cut short.
std::string Shown(const std::string& line) {
  std::string shown;
  for (const char c : line.substr(0, ShownBytes)) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return line.size() > ShownBytes ? shown + "…" : shown;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  if (std::filesystem::path(arguments.front()).filename() == PreReceiveHookName) return CheckPushedRefs(std::cin, std::cerr);
  std::string error;
  const auto options = ParseShellOptions({arguments.begin() + 1, arguments.end()}, error);
  if (!options) {
    std::cerr << ShellMessagePrefix << error << "\n";
    return 2;
  }
  if (options->Install) return InstallServer(*options, std::cout, std::cerr);
  // Only the administrator's own job: never under a key, whatever its command.
  if (options->Maintain) {
    if (std::getenv("SSH_ORIGINAL_COMMAND")) {
      std::cerr << ShellMessagePrefix << "维护只能由管理员在备份服务器上运行，不能通过SSH密钥运行\n";
      return 1;
    }
    return MaintainServer(*options, std::cout, std::cerr);
  }
  if (!options->AuthorizedKeysFor.empty()) return WriteAuthorizedKeys(*options, std::cout), 0;
  if (!options->RemoveKeyOf.empty()) {
    const bool removed = RemoveKey(options->Base, options->RemoveKeyOf);
    std::cout << (removed ? "已删除\"" : "没有登记过\"") << options->RemoveKeyOf << "\"的密钥\n";
    return removed ? 0 : 1;
  }
  const char* line = std::getenv("SSH_ORIGINAL_COMMAND");
  if (!line) {
    std::cerr << ShellMessagePrefix << "这个密钥只能用于自动备份，不能登录\n";
    return 1;
  }
  const auto command = MatchServerCommand(line, options->Base);
  if (!command) {
    std::cerr << ShellMessagePrefix << "拒绝执行不是自动备份发出的命令：" << Shown(line) << "\n";
    return 1;
  }
  return RunServerSteps(*command, *options, std::cout, std::cerr);
}
