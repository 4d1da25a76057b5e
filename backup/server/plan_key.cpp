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

std::string PlanKeyFile(const std::string& userName) { return KeysFolder() + PathDelim + LowerHex(userName); }

std::string PlanKeyOptions(const std::string& userName) {
  const std::string file = PlanKeyFile(userName);
  return Exists(file) ? " -i " + ShellQuote(file) + " -o IdentitiesOnly=yes" : "";
}

bool UseSshSettingsIn(const TWorkRepo& repo, const std::string& userName, std::string& output) {
  const std::string options = std::string(" ") + SshLinkOptions + PlanKeyOptions(userName);
  // The user's own ssh command for git, if any, with the options added, written only when it
  // changes; the setting in which earlier versions kept the key's options goes.
  return repo.Run("ssh_command=\"$(git config --global core.sshCommand || git config --system core.sshCommand || echo ssh)\"" +
                      ShellQuote(options) +
                      " && { [ \"$(git config --local core.sshCommand)\" = \"$ssh_command\" ] || "
                      "git config core.sshCommand \"$ssh_command\"; } && { git config --unset-all lanqi.sshOptions; true; }",
                  output);
}

std::string EnsurePlanKey(const std::string& userName, std::string& error) {
  const std::string file = PlanKeyFile(userName);
  if (!Exists(file)) {
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(KeysFolder()), ec);
    SetFolderPrivate(KeysFolder());
    if (!RunInGitBash("", "ssh-keygen -q -t ed25519 -N '' -C lanqi-backup -f " + ShellQuote(file), error)) return "";
  }
  std::ifstream publicFile(PathFromUtf8(file + ".pub"));
  std::string type, data;
  publicFile >> type >> data;
  const std::string key = type + " " + data;
  if (IsPlanPublicKey(key)) return key;
  error = "无法读取这台电脑上备份计划的密钥\"" + file + ".pub\"";
  return "";
}

}  // namespace lanqi
