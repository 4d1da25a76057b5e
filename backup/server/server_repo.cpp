#include "backup/server/server_repo.h"

#include <set>
#include <sstream>

#include "backup/git/os_utils.h"
#include "backup/git/shell_quote.h"

namespace lanqi {

TServerRepo::TServerRepo(const TBkupServer& server, const std::string& userName)
    : FHost(server.Host), FRepo(server.Repo(userName)) {}

bool TServerRepo::RunOnServer(const std::string& remoteCommand, std::string& output) const {
  return RunInGitBash("", SshCommand(FixedServerAlias, remoteCommand), output);
}

std::string TServerRepo::Git() const { return "git " + ShellQuote("--git-dir=" + FRepo); }

bool TServerRepo::TestExists(std::string& output) const {
  return RunInGitBash("", SshCommand(FHost, "test -d " + ShellQuote(FRepo)) + "; echo -n $?", output);
}

bool TServerRepo::Init(std::string& output) const {
  // The server's own default branch name must not decide where the backups land.
  return RunOnServer("git init --bare " + ShellQuote(FRepo) + " && " + Git() + " symbolic-ref HEAD " + BackupBranchRef,
                     output);
}

TBranchHead TServerRepo::ReadHead() const {
  std::string output;
  const bool ran = RunOnServer(ReadBranchCommand(Git()), output);
  return ParseBranchHead(ran, output);
}

std::string TServerRepo::TagCommit(const std::string& tag, const std::string& id, std::string& output) const {
  if (!RunOnServer(Git() + " for-each-ref --format='%(refname)' refs/tags/", output)) return "";
  std::set<std::string> taken;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) taken.insert(line);
  std::string name = tag;
  for (int suffix = 2; taken.count("refs/tags/" + name); ++suffix) name = tag + "_" + std::to_string(suffix);
  if (!RunOnServer(Git() + " tag " + ShellQuote(name) + " " + ShellQuote(id), output)) return "";
  return name;
}

bool TServerRepo::Remove(std::string& output) const { return RunOnServer("rm -fr -- " + ShellQuote(FRepo), output); }

}  // namespace lanqi
