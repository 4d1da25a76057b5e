// Which key may do what: a user's own key reaches that user's repository alone; the shared key
// of the desktops reaches no repository whose user has a key of their own, and still lists the
// overview and registers keys.
#pragma once

#include <ostream>
#include <string>

#include "backup/protocol/server_commands.h"
#include "backup_shell/shell_options.h"

namespace lanqi {

// Why the key that sent command may not have it carried out, or empty text.
std::string AccessRefusal(const TMatchedCommand& command, const TShellOptions& options);

// The authorized_keys lines sshd takes for account (its AuthorizedKeysCommand): one a registered
// key, each forced through this program for its user alone. Nothing for an account that does not
// own the server's folder.
void WriteAuthorizedKeys(const TShellOptions& options, std::ostream& out);

}  // namespace lanqi
