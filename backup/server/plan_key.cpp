/*
 * Keeps an ssh key pair for each user name in the program's keys folder and makes git use it.
 * EnsurePlanKey creates the pair and returns the public half, while UseSshSettingsIn writes the
 * options from PlanKeyOptions into a repository's configuration. Whether the key file exists is
 * looked up at each call, so settings written before the key was made lack it until
 * UseSshSettingsIn runs again.
 */
#include "backup/server/plan_key.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/git/os_utils.h"
#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// Named by the user name's bytes: any name makes a file name on any system.
std::string KeysFolder() { return GetAppFolder() + "keys"; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromUtf8(path), ec);
}

}  // namespace

// The user name "ab" gives the file name "6162".
std::string PlanKeyFile(const std::string& userName) { return KeysFolder() + PathDelim + LowerHex(userName); }

std::string PlanKeyOptions(const std::string& userName) {
  const std::string file = PlanKeyFile(userName);
  // Starts with a blank because it is appended to a command. IdentitiesOnly keeps ssh from also
  // offering the other keys an agent holds.
  return Exists(file) ? " -i " + ShellQuote(file) + " -o IdentitiesOnly=yes" : "";
}

bool UseSshSettingsIn(const TWorkRepo& repo, const std::string& userName, std::string& output) {
  // One git tells what is set where: the user's own ssh command for git, the repository's, and
  // the setting in which earlier versions kept the key's options (which goes).
  const TGitResult read = repo.Run("git config --show-scope --get-regexp '^(core\\.sshcommand|lanqi\\.sshoptions)$'; [ $? -le 1 ]");
  // git config exits with 1 when no setting matches; the test at the end of the command turns that
  // into success.
  if (!read) {
    output = read.Output;
    return false;
  }
  const std::string& settings = read.Output;
  std::string own = "ssh", current;
  bool earlier = false;
  std::istringstream lines(settings);
  for (std::string line; std::getline(lines, line);) {
    // A line such as "local<TAB>core.sshcommand ssh -v" splits into scope, name and the value "ssh
    // -v". Git prints these names in lower case.
    const auto tab = line.find('\t'), blank = line.find(' ', tab);
    if (tab == std::string::npos || blank == std::string::npos) continue;
    const std::string scope = line.substr(0, tab), name = line.substr(tab + 1, blank - tab - 1), value = line.substr(blank + 1);
    if (name == "lanqi.sshoptions") earlier = true;
    // Git lists the wider scopes first, so the user's value replaces the system's.
    if (name == "core.sshcommand") (scope == "local" ? current : own) = value;
  }
  // Built on the value from outside the repository, so repeated runs do not pile up options.
  const std::string wanted = own + " " + SshLinkOptions + PlanKeyOptions(userName);
  if (current == wanted && !earlier) return true;
  const TGitResult set =
      repo.Run("git config core.sshCommand " + ShellQuote(wanted) + (earlier ? " && git config --unset-all lanqi.sshOptions" : ""));
  output = set.Output;
  return set.Succeeded;
}

std::string EnsurePlanKey(const std::string& userName, std::string& error) {
  const std::string file = PlanKeyFile(userName);
  // An existing pair is kept, since a new one would no longer match the key the server knows.
  if (!Exists(file)) {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(KeysFolder()), ec);
    SetFolderPrivate(KeysFolder());
    const TGitResult made = RunInGitBash("", "ssh-keygen -q -t ed25519 -N '' -C lanqi-backup -f " + ShellQuote(file));
    if (!made) {
      error = made.Output;
      return "";
    }
  }
  std::ifstream publicFile(PathFromUtf8(file + ".pub"));
  std::string type, data;
  publicFile >> type >> data;
  const std::string key = type + " " + data;
  // A missing or unreadable file leaves both words empty and fails here. The comment after the key
  // data is dropped.
  if (IsPlanPublicKey(key)) return key;
  error = "无法读取这台电脑上备份计划的密钥\"" + file + ".pub\"";
  return "";
}

}  // namespace lanqi
