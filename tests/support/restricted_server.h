// A private sshd of a test's own, set up as an administrator sets up the backup server: started
// plain, then lanqi-backup-shell --install forces its key through the shell for one folder and
// has sshd ask the shell for the users' own keys, the shell running from where sshd takes it
// (TInstalledShell). The home's ssh configuration points the alias gitsrv at it.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/installed_shell.h"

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

  // The sshd's folder: its log, its client key (the desktops' shared key), authorized/keys.
  const std::filesystem::path& Folder() const { return FFolder; }
  // What the installation said, and its exit code ("exit 0").
  const std::string& InstallReport() const { return FInstallReport; }
  // The administrator's command on the server (its output): the shell with its folder and these
  // arguments ("--remove-key NAME").
  std::string Administer(const std::string& arguments) const;

 private:
  void Stop();

  TInstalledShell FShellCopy;
  std::filesystem::path FFolder;
  std::string FShell;  // the installed shell with its folder and options
  std::string FInstallReport;
};

}  // namespace lanqi::test
