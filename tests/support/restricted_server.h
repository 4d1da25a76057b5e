// A private sshd of a test's own, set up as an administrator sets up the backup server: its key
// forced through lanqi-backup-shell for one folder, and sshd asking the shell for the users' own
// keys. sshd runs such a command only from a root-owned place, so a copy of the shell is
// installed under /usr/local/lib for the server's life. The home's ssh configuration points the
// alias gitsrv at it.
#pragma once

#include <filesystem>
#include <string>

namespace lanqi::test {

// True when the run asks the backup tests to go through the restricted shell
// (LANQI_RESTRICTED_SERVER=1).
bool RestrictedServerWanted();

class TRestrictedServer {
 public:
  // The sshd lives in folder; base is the folder of the repositories; options go to the shell.
  TRestrictedServer(const std::filesystem::path& folder, const std::filesystem::path& base,
                    const std::filesystem::path& home, const std::string& options = "");
  ~TRestrictedServer();
  TRestrictedServer(const TRestrictedServer&) = delete;
  TRestrictedServer& operator=(const TRestrictedServer&) = delete;

  // The sshd's folder: its log, its client key (the desktops' shared key), authorized_keys.
  const std::filesystem::path& Folder() const { return FFolder; }
  // The administrator's command on the server (its output): the shell with its folder and these
  // arguments ("--remove-key NAME").
  std::string Administer(const std::string& arguments) const;

 private:
  std::filesystem::path FFolder;
  std::filesystem::path FInstalled;
  std::string FShell;  // the installed shell with its folder and options
};

}  // namespace lanqi::test
