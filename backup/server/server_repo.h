// One user's bare repository on the backup server, reached over ssh.
#pragma once

#include <string>

#include "backup/server/bkup_server.h"
#include "backup/git/git_refs.h"
#include "backup/protocol/server_commands.h"

namespace lanqi {

class TServerRepo {
 public:
  // Raises EAppError for a user name that would name another path on the server.
  TServerRepo(const TBkupServer& server, const std::string& userName);

  const std::string& Path() const { return FRepo; }

  // Commands go by the fixed alias, with this computer's key of the plan when it has one. The
  // existence test, addressed to the configured host: output is "0" (exists) or "1"
  // (absent) when the server answered.
  bool TestExists(std::string& output) const;
  // When the server takes a key per user, makes this computer's key of the plan (once) and
  // registers it; from then on every command about the repository offers it first. True when
  // done or when the server offers no such thing; false with the server's reason in output.
  bool RegisterPlanKey(std::string& output) const;
  // Creates the bare repository with the backup branch as its HEAD.
  bool Init(std::string& output) const;
  TBranchHead ReadHead() const;
  // Tags commit id with tag, or with tag + "_2", "_3"… when that name is taken, so that a
  // history about to be overwritten stays reachable; the name used, or empty text with the
  // reason in output.
  std::string TagCommit(const std::string& tag, const std::string& id, std::string& output) const;
  // Removes the repository with everything in it.
  bool Remove(std::string& output) const;

 private:
  // Runs a command on the server by the fixed alias.
  bool RunOnServer(TServerCommand command, std::string& output, const std::string& tag = "",
                   const std::string& commit = "") const;

  std::string FHost;
  std::string FBase;
  std::string FUser;
  std::string FRepo;
};

}  // namespace lanqi
