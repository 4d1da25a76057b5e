/*
 * Gives each backup test a throwaway world under one temporary root: a home, a folder of bare
 * repositories and a configuration that points at it. SetUp builds these in dependency order,
 * ending with the local store and the checker. A test then gets a plan from CheckedPlan, runs
 * Backup on it and inspects the outcome. The git helpers open the server's repositories directly
 * on disk, not over ssh, so they see what was really stored. The two log readers empty what they
 * read, so each call reports only what happened since the last.
 */
#include "tests/backup_ssh/backup_server_fixture.h"

#include <filesystem>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "tests/support/backup_server_home.h"
#include "tests/support/host_path.h"
#include "tests/support/shell_output.h"
#include "backup/protocol/shell_quote.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi::test {

void BackupServerTest::SetUp() {
  PrepareBackupServerHome(Home());
  std::filesystem::create_directories(ServerPath());
  // Stays null in an ordinary run, and SshdFolder uses that to tell which sshd is in play.
  if (RestrictedServerWanted()) Restricted = std::make_unique<TRestrictedServer>(Root.Path() / "sshd", ServerPath(), Home());
  // Programs started by a test (the daemon) find their endpoints and configuration here too.
  Profile = std::make_unique<TUserProfile>(Root.Path());
  // The server names its folder as its own machine does.
  WriteFileBytes(Root.Path() / "test.cfg", "服务器上的备份路径=" + HostPath(ServerPath()).string() + "\r\n");
  Config = std::make_unique<TAppConfig>((Root.Path() / "test.cfg").string(), false);
  ForceDirectories(GetAppFolder());
  WriteFileBytes(AppConfigFileName(), ReadFileBytes(Root.Path() / "test.cfg"));
  LocalDB = std::make_unique<TdmLocalDB>();
  Check = std::make_unique<TBkupRepoCheck>(*Config, Port);
}

void BackupServerTest::TearDown() {
  Restricted.reset();
  // Read-only files inside the folders would stop nothing, but keep the tree removable anyway.
  Shell("chmod -R u+w " + ShellQuote(Root.Path().string()));
}

std::unique_ptr<TBkupPlan> BackupServerTest::NewPlan(const std::string& user, const std::string& folderName) {
  auto plan = std::make_unique<TBkupPlan>();
  plan->UserName = user;
  plan->BkupPath = PathToUtf8(Home() / PathFromUtf8(folderName));
  return plan;
}

std::unique_ptr<TBkupPlan> BackupServerTest::CheckedPlan(const std::string& user, const std::string& folder) {
  auto plan = NewPlan(user, folder);
  try {
    // The streamed TakeLog runs only when the expectation fails; on success the lines remain, and
    // the call after the try block drops them so that a test's first TakeLog starts empty.
    EXPECT_TRUE(Check->CheckPlan(plan.get())) << Joined(TakeLog());
  } catch (const ESilentAbort&) {
    ADD_FAILURE() << "check aborted:\n" << Joined(TakeLog());
  }
  TakeLog();
  return plan;
}

std::filesystem::path BackupServerTest::SshdFolder() const {
  return Restricted ? Restricted->Folder() : std::filesystem::path(RequiredEnv("LANQI_SSH_CONFIG")).parent_path();
}

std::string BackupServerTest::Shell(const std::string& command) { return ShellOutput(command); }

std::string BackupServerTest::ServerGit(const std::string& user, const std::string& command) {
  // The command is pasted in unquoted so that callers can add pipes and redirections; they must
  // quote their own arguments.
  return Shell("git --git-dir=" + ShellQuote(ServerPath().string() + "/" + user + ".git") + " " + command);
}

std::string BackupServerTest::Git(const std::string& folder, const std::string& command) {
  return Shell("cd " + ShellQuote(folder) + " && git " + command);
}

std::string BackupServerTest::ServerFile(const std::string& user, const std::string& path) {
  const std::string object = ShellQuote("refs/heads/master:" + path);
  // An empty stored file gives an empty string, which keeps it distinct from the marker printed
  // when cat-file fails.
  return ServerGit(user, "cat-file blob " + object + " 2>/dev/null || printf '<无>'");
}

std::string BackupServerTest::ServerHead(const std::string& user) {
  return ServerGit(user, "rev-parse -q --verify refs/heads/master | tr -d '\\n'");
}

std::string BackupServerTest::LocalHead(const TBkupPlan& plan) {
  return Shell("cd " + ShellQuote(plan.BkupPath) + " && git rev-parse -q --verify HEAD | tr -d '\\n'");
}

int BackupServerTest::ServerCommitCount(const std::string& user) {
  // With no branch the output is empty, and the leading zero turns it into "0", which stoi
  // accepts; "12" becomes "012", still 12 because stoi reads base ten.
  return std::stoi("0" + ServerGit(user, "rev-list --count refs/heads/master 2>/dev/null | tr -d '\\n'"));
}

std::string BackupServerTest::RefsIndexAndServer(const std::string& folder, const std::string& user) {
  return Git(folder, "for-each-ref --format='%(refname) %(objectname)' refs/heads refs/remotes") +
         Git(folder, "ls-files --stage") + ServerHead(user);
}

void BackupServerTest::MoveServerToPort(int port) {
  std::string config = ReadFileBytes(Home() / ".ssh" / "config");
  const auto start = config.find("Port ");
  // Rewrites the first "Port " in the file up to its line end, so "Port 2222" becomes "Port 9" for
  // port 9. If there is none, replace throws std::out_of_range.
  config.replace(start, config.find('\n', start) - start, "Port " + std::to_string(port));
  WriteFileBytes(Home() / ".ssh" / "config", config);
}

void BackupServerTest::Backup(TBkupPlan& plan, const std::string& message) {
  plan.RunBackup(*LocalDB, Check->Server(), message);
}

std::vector<std::string> BackupServerTest::BackupLog() {
  std::vector<std::string> lines;
  LocalDB->ReadBkupLogLines(lines);
  // Cuts up to the first " [", keeping the bracket. Without a match, npos + 1 wraps to 0 and the
  // line stays whole.
  for (auto& line : lines) line = line.substr(line.find(" [") + 1);
  LocalDB->DeleteBkupLogFile();
  return lines;
}

std::vector<std::string> BackupServerTest::TakeLog() {
  std::vector<std::string> lines;
  for (const auto& [level, text] : Port.LogLines) lines.push_back("[" + std::string(LogLevelNames[level]) + "] " + text);
  Port.LogLines.clear();
  return lines;
}

std::string InFolder(const std::string& folder, const std::string& stored) {
  std::string path = folder + PathDelim + stored;
  // Converts slashes in folder as well as in stored; where PathDelim is itself a slash, nothing
  // changes.
  for (char& c : path)
    if (c == '/') c = PathDelim;
  return path;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  // Searches the joined text, so a match may span lines if text contains the newline between them.
  return Joined(lines).find(text) != std::string::npos;
}

}  // namespace lanqi::test
