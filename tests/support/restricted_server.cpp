#include "tests/support/restricted_server.h"

#include <cstdlib>

#include "backup/protocol/shell_quote.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi::test {

namespace fs = std::filesystem;

bool RestrictedServerWanted() {
  const char* wanted = std::getenv("LANQI_RESTRICTED_SERVER");
  return wanted && std::string(wanted) == "1";
}

TRestrictedServer::TRestrictedServer(const fs::path& base, const std::string& options) {
  const fs::path key = RequiredEnv("LANQI_SSH_KEY");
  FAuthorizedKeys = key.parent_path() / "authorized_keys";
  FPlainLine = ReadFileBytes(fs::path(key.string() + ".pub"));
  const std::string command = ShellQuote(LANQI_BACKUP_SHELL) + " --base " + ShellQuote(base.string()) + options;
  WriteFileBytes(FAuthorizedKeys, "restrict,command=\"" + command + "\" " + FPlainLine);
}

TRestrictedServer::~TRestrictedServer() { WriteFileBytes(FAuthorizedKeys, FPlainLine); }

}  // namespace lanqi::test
