// The account on the backup server that the desktops log in as, and work done with its rights
// alone: what the installation sets up in the repositories belongs to it, not to root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace lanqi {

struct TServerAccount {
  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Home;
};

std::optional<TServerAccount> FindServerAccount(const std::string& name);

// Runs work in a child process that has become the account; its exit code (1 when it could not
// become the account or ended otherwise).
int RunAsAccount(const TServerAccount& account, const std::function<int()>& work);

}  // namespace lanqi
