/*
 * Builds the text that has sshd ask this program for the backup account's keys, and asks sshd
 * which settings it takes for that account. The text functions only put strings together and touch
 * no file. SshdSettingsFor runs sshd on the main configuration and reads its listing, so the
 * answer is sshd's own reading, whatever lines led to it.
 */
#include "backup_shell/sshd_settings.h"

#include <filesystem>
#include <sstream>

#include "backup_shell/forced_command.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

std::string SshdProgram() {
  const std::string found = FindProgramInPath("sshd");
  return found.empty() ? "/usr/sbin/sshd" : found;
}

// A file of AuthorizedKeysFile with sshd's tokens filled in, relative to the home folder.
std::string KeyFilePath(const std::string& entry, const TServerAccount& account) {
  std::string path;
  for (std::size_t at = 0; at < entry.size(); ++at) {
    // A percent sign at the very end has no letter after it and is kept as it stands.
    if (entry[at] != '%' || at + 1 == entry.size()) {
      path += entry[at];
      continue;
    }
    // With the home folder /home/bak, "%h/keys" becomes "/home/bak/keys". The default case drops
    // the percent sign and keeps the letter, which turns "%%" into "%".
    switch (entry[++at]) {
      case 'h': path += account.Home; break;
      case 'u': path += account.Name; break;
      case 'U': path += std::to_string(account.Uid); break;
      default: path += entry[at]; break;
    }
  }
  return path.starts_with("/") ? path : account.Home + "/" + path;
}

}  // namespace

std::string ShellSshdConfigFile(const std::string& mainConfig) {
  return (std::filesystem::path(mainConfig).parent_path() / "sshd_config.d" / "lanqi-backup-shell.conf").string();
}

// The %u is left for sshd, which puts in the name of the user logging in.
std::string KeysCommandLine(const TShellOptions& options) { return ShellInvocation(options) + " --authorized-keys %u"; }

// For 40 desktops this gives "40:30:80". The doubling is done in long long, as twice a large int
// may not fit an int.
std::string MaxStartupsValue(int desktops) {
  return std::to_string(desktops) + ":30:" + std::to_string(2LL * desktops);
}

std::string ShellSshdConfigText(const TShellOptions& options, const TServerAccount& account) {
  // MaxStartups has to stand before the Match line: a Match block runs on to the next Match or the
  // end of the file, and sshd takes no MaxStartups inside one.
  return "# Written by lanqi-backup-shell --install: the backup account's users log in with the keys\n"
         "# of their plans, each forced through lanqi-backup-shell to the user's own repository.\n"
         "# " + std::to_string(options.Desktops) + " desktops may reach the server in the same second (a room\n"
         "# switched on together): sshd drops none of them before their login.\n"
         "MaxStartups " + MaxStartupsValue(options.Desktops) + "\n"
         "Match User " + account.Name + "\n"
         "\tAuthorizedKeysCommand " + KeysCommandLine(options) + "\n"
         "\tAuthorizedKeysCommandUser " + account.Name + "\n";
}

std::optional<TSshdAccountSettings> SshdSettingsFor(const std::string& mainConfig, const TServerAccount& account,
                                                    std::string& error) {
  std::string output;
  // sshd -T applies Match blocks only for a connection described with -C; without it the account's
  // own lines would be missing from the listing.
  const std::string connection = "user=" + account.Name + ",host=localhost,addr=127.0.0.1";
  if (!RunProgram(SshdProgram(), {"-T", "-f", mainConfig, "-C", connection}, "", TStandardError::Merge, output).Succeeded()) {
    error = output.empty() ? "无法运行" + SshdProgram() : output;
    return std::nullopt;
  }
  TSshdAccountSettings settings;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    // A line without a space is all key with an empty value. sshd -T writes its keywords in lower
    // case, hence the spelling of the names compared below.
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "authorizedkeyscommand") settings.KeysCommand = value;
    if (key == "authorizedkeyscommanduser") settings.KeysCommandUser = value;
    if (key == "maxstartups") settings.MaxStartups = value;
    // One line may list several files separated by spaces; "none" stands for no file, so KeyFiles
    // stays empty.
    if (key == "authorizedkeysfile" && value != "none") {
      std::istringstream entries(value);
      for (std::string entry; entries >> entry;) settings.KeyFiles.push_back(KeyFilePath(entry, account));
    }
  }
  return settings;
}

}  // namespace lanqi
