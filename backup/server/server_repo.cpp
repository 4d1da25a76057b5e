/*
 * Runs the operations on one user's repository by building a server command line, wrapping it in
 * ssh and running that in Git's bash. Most go through RunOnServer, which uses the fixed alias and
 * the plan's key options. The existence test and the key registration build their own calls
 * because they need another host, another key or the bare exit status. In output the caller gets
 * the server's text, for a failure as well.
 */
#include "backup/server/server_repo.h"

#include <set>
#include <sstream>

#include "backup/git/os_utils.h"
#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "backup/server/plan_key.h"

namespace lanqi {

namespace {

// The server's answer in output; true when the command succeeded.
bool Answered(const TGitResult& result, std::string& output) {
  output = result.Output;
  return result.Succeeded;
}

}  // namespace

TServerRepo::TServerRepo(const TBkupServer& server, const std::string& userName)
    : FHost(server.Host), FBase(server.Path), FUser(userName), FRepo(server.Repo(userName)) {}

bool TServerRepo::RunOnServer(TServerCommand command, std::string& output, const std::string& tag,
                              const std::string& commit) const {
  const std::string line = ServerCommandLine(command, {FBase, FUser, tag, commit, ""});
  return Answered(RunInGitBash("", SshCommand(FixedServerAlias, line, PlanKeyOptions(FUser))), output);
}

bool TServerRepo::TestExists(std::string& output) const {
  const std::string line = ServerCommandLine(TServerCommand::TestRepo, TServerCommandValues::Of(FBase, FUser));
  // The answer is the test's exit status; ssh's own failure (255) fails the command, so that a
  // busy server is tried again.
  return Answered(RunInGitBash("", SshCommand(FHost, line, PlanKeyOptions(FUser)) +
                                       "; answer=$?; echo -n $answer; [ $answer -ne 255 ]"),
                  output);
}

bool TServerRepo::RegisterPlanKey(std::string& output) const {
  // Asked with the desktops' shared key; a plain server has no such command.
  const std::string asked = ServerCommandLine(TServerCommand::Features, TServerCommandValues::Of(FBase));
  // Neither this question nor the registration below passes PlanKeyOptions: the plan's key is not
  // known to the server until the registration has succeeded.
  const TGitResult features = RunInGitBash("", SshCommand(FixedServerAlias, asked));
  // The newline makes the feature name end its line, so a longer name that starts alike does not
  // match. A question that failed is treated like a server without the feature: the result is true
  // and output stays untouched.
  if (!features || features.Output.find(std::string(ServerFeatureKeys) + "\n") == std::string::npos) return true;
  const std::string key = EnsurePlanKey(FUser, output);
  if (key.empty()) return false;
  const std::string line = ServerCommandLine(TServerCommand::RegisterKey, {FBase, FUser, "", "", key});
  return Answered(RunInGitBash("", SshCommand(FixedServerAlias, line)), output);
}

bool TServerRepo::Init(std::string& output) const { return RunOnServer(TServerCommand::CreateRepo, output); }

TBranchHead TServerRepo::ReadHead() const {
  std::string output;
  const bool ran = RunOnServer(TServerCommand::ReadHead, output);
  return ParseBranchHead(ran, output);
}

std::string TServerRepo::TagCommit(const std::string& tag, const std::string& id, std::string& output) const {
  if (!RunOnServer(TServerCommand::ListTags, output)) return "";
  // The server lists full reference names, one a line, hence the "refs/tags/" put before each
  // candidate. If tag and tag_2 are both listed, the loop tries tag_2, then stops at tag_3.
  std::set<std::string> taken;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) taken.insert(line);
  std::string name = tag;
  for (int suffix = 2; taken.count("refs/tags/" + name); ++suffix) name = tag + "_" + std::to_string(suffix);
  if (!RunOnServer(TServerCommand::AddTag, output, name, id)) return "";
  return name;
}

bool TServerRepo::Remove(std::string& output) const { return RunOnServer(TServerCommand::RemoveRepo, output); }

}  // namespace lanqi
