/*
 * Decides which repositories a connecting key may reach and prints the key lines for sshd. The two
 * meet in the user option: each printed line carries it, and the refusal check then binds that
 * connection to the one user.
 */
#include "backup_shell/key_access.h"

#include <pwd.h>
#include <sys/stat.h>

#include "backup/protocol/shell_quote.h"
#include "backup_shell/forced_command.h"
#include "backup_shell/key_store.h"

namespace lanqi {

namespace {

bool IsAboutOneRepository(TServerCommand command) {
  return command != TServerCommand::ListUsers && command != TServerCommand::Features &&
         command != TServerCommand::RegisterKey;
}

// Empty when the folder cannot be examined or its owner has no account name.
std::string FolderOwner(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return "";
  const passwd* owner = getpwuid(info.st_uid);
  return owner ? owner->pw_name : "";
}

}  // namespace

std::string AccessRefusal(const TMatchedCommand& command, const TShellOptions& options) {
  const std::string& user = command.Values.User;
  if (!options.User.empty()) {
    // A user's own key also gets no command that concerns no single repository, such as ListUsers.
    if (IsAboutOneRepository(command.Command) && user == options.User) return "";
    return "这把密钥只能访问\"" + options.User + "\"的备份库";
  }
  // Without a user option, a repository stays open only until its user has a registered key.
  if (IsAboutOneRepository(command.Command) && !RegisteredKey(options.Base, user).empty())
    return "\"" + user + "\"已经登记了自己备份计划的密钥，公用的密钥不能再访问这个备份库（电脑丢失时请管理员删除这个密钥）";
  return "";
}

void WriteAuthorizedKeys(const TShellOptions& options, std::ostream& out) {
  if (options.AuthorizedKeysFor != FolderOwner(options.Base)) return;
  for (const auto& [user, key] : RegisteredKeys(options.Base))
    out << ForcedKeyLine(ShellInvocation(options) + " --user " + ShellQuote(user), key) << "\n";
}

}  // namespace lanqi
