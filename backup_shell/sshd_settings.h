// sshd's side of the backup server: the lines that have it ask this program for the users' own
// keys, and what sshd really takes for the backup account once its configuration is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup_shell/server_account.h"
#include "backup_shell/shell_options.h"

namespace lanqi {

// The file of those lines: in the folder that the main configuration includes
// (sshd_config.d beside it), so that nothing of the administrator's own file is touched.
std::string ShellSshdConfigFile(const std::string& mainConfig);

// The command sshd runs for the users' keys.
std::string KeysCommandLine(const TShellOptions& options);

// sshd's MaxStartups for desktops backing up at once: that many connections before their login
// are all taken, beyond it more and more are dropped (their ssh tries again), all beyond twice it.
std::string MaxStartupsValue(int desktops);

// Those lines: MaxStartups for the whole server, the keys for the account alone.
std::string ShellSshdConfigText(const TShellOptions& options, const TServerAccount& account);

struct TSshdAccountSettings {
  std::string KeysCommand;
  std::string KeysCommandUser;
  std::vector<std::string> KeyFiles;  // the authorized_keys files, as full paths
  std::string MaxStartups;            // as sshd -T writes it, "10:30:100"
};

// What sshd takes for a login of the account (sshd -T), or nothing with sshd's words in error.
std::optional<TSshdAccountSettings> SshdSettingsFor(const std::string& mainConfig, const TServerAccount& account,
                                                    std::string& error);

}  // namespace lanqi
