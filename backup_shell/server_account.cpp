/*
 * Looks an account up in the system's user database and runs a callable in a forked child that has
 * taken on the account's rights. What the callable changes in memory stays in the child; the
 * caller learns only its exit code.
 */
#include "backup_shell/server_account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

namespace lanqi {

std::optional<TServerAccount> FindServerAccount(const std::string& name) {
  const passwd* entry = getpwnam(name.c_str());
  if (!entry) return std::nullopt;
  return TServerAccount{entry->pw_name, entry->pw_uid, entry->pw_gid, entry->pw_dir};
}

int RunAsAccount(const TServerAccount& account, const std::function<int()>& work) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::cout.flush();
  std::cerr.flush();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    // The group rights first: once the user is changed, they can no longer be given up.
    if (initgroups(account.Name.c_str(), account.Gid) != 0 || setgid(account.Gid) != 0 || setuid(account.Uid) != 0) _exit(1);
    setenv("HOME", account.Home.c_str(), 1);
    setenv("USER", account.Name.c_str(), 1);
    const int code = work();
    std::cout.flush();
    std::cerr.flush();
    // Leaves without running the exit handlers inherited from the parent.
    _exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace lanqi
