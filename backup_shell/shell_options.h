// What the administrator gives the backup server's restricted shell on its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup_shell/retention_policy.h"

namespace lanqi {

struct TShellOptions {
  std::string Base;  // the folder of the users' repositories
  // A push may bring at most this much, and must leave this much free on the server's disk.
  std::uint64_t MaxPushBytes = 64ULL << 30;
  std::uint64_t MinFreeBytes = 1ULL << 30;
  // A user's own key reaches that user's repository alone (--user NAME).
  std::string User;
  // The administrator's and sshd's calls: the keys sshd may take for an account
  // (--authorized-keys ACCOUNT), a user's key removed (--remove-key NAME).
  std::string AuthorizedKeysFor;
  std::string RemoveKeyOf;
  // The administrator sets the server up (--install, as root): the desktops' key of KeyFile
  // forced through this program for Account, sshd asking it for the users' keys. The two files
  // are where sshd reads them unless given (--authorized-keys-file, --sshd-config).
  bool Install = false;
  std::string Account;
  std::string KeyFile;
  std::string AuthorizedKeysFile;
  std::string SshdConfig = "/etc/ssh/sshd_config";
  // How many desktops may back up at once (--desktops N): sshd takes that many connections
  // before their login without dropping any.
  int Desktops = 500;
  // The administrator's scheduled housekeeping (--maintain), dropping the backups outside the
  // retention policy when one is given (--keep); none keeps every backup.
  bool Maintain = false;
  std::optional<TRetentionPolicy> Keep;
};

// The most desktops --desktops takes: sshd's own limit on waiting connections is far above.
inline constexpr int MostDesktops = 100000;

// Options away from their defaults, as the program's own arguments (empty, or starting with a
// space), so that each command line written for sshd carries the administrator's choices.
std::string SizeArguments(const TShellOptions& options);

// The options of arguments (the program's name left out), or nothing with the reason in error.
std::optional<TShellOptions> ParseShellOptions(const std::vector<std::string>& arguments, std::string& error);

// "64G", "500M", "1048576": bytes, K/M/G/T counting by 1024; nothing for anything else.
std::optional<std::uint64_t> ParseByteSize(const std::string& text);

}  // namespace lanqi
