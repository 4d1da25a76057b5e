// The maintainer's side of the link to the 桌面守卫 daemon: whether it runs, stopping and
// starting its automatic backups around a manual one, and installing it when it is missing.
#pragma once

#include <functional>
#include <string>

#include "backup/store/dm_localdb.h"
#include "core/user_port.h"
#include "platform/ipc.h"

namespace lanqi {

// The daemon's receiver, the maintainer's receiver of the replies, and the texts between them.
inline constexpr const char* DaemonServerId = "澜启桌面守卫";
inline constexpr const char* DaemonReplyServerId = "澜启桌面守卫应答";
inline constexpr const char* StopAutoBackupRequest = "req:stop_auto_bkup_thread";
inline constexpr const char* StartAutoBackupRequest = "req:start_auto_bkup_thread";
inline constexpr const char* DaemonOkReply = "rsp:OK";
// The per-user autostart entry of the daemon.
inline constexpr const char* DaemonAutostartName = "澜启桌面守卫";
// The program that opens the maintainer, beside the daemon, and its argument for doing so
// (the daemon's notification offers it).
inline constexpr const char* MaintainerProgramName = "lanqi-ops";
inline constexpr const char* OpenMaintainerArgument = "--backup-maintainer";

// Downloads the newest daemon build into a folder: its path, or empty text when there is none.
using TFetchDaemon = std::function<std::string(const std::string& folder)>;

class TDaemonLink {
 public:
  TDaemonLink(TdmLocalDB& localDB, TUserPort& port, TFetchDaemon fetchDaemon);

  // True when the daemon's receiver runs, waiting up to about one second for it.
  bool DaemonRunning();
  // True when the daemon stopped its automatic backups, or when no daemon runs.
  bool StopDaemonThread();
  // True when the daemon resumed its automatic backups; false when no daemon runs.
  bool StartDaemonThread();
  // The next reply within the reply wait, or empty text; a reply is logged in the backup log.
  std::string WaitDaemonReply();
  // Installs and starts the daemon when it does not run; a failure is logged and shown with its
  // reason and ends the calling command with a silent abort.
  void EnsureDaemon();

  // How long a reply is waited for (60 s); shorter in tests.
  int ReplyWaitMilliseconds = 60000;

 private:
  bool Exchange(const char* request, bool whenNoDaemon);

  TdmLocalDB& FLocalDB;
  TUserPort& FPort;
  TFetchDaemon FFetchDaemon;
  TIpcReceiver IPCC_IN{DaemonReplyServerId};
  TIpcSender IPCC_OUT{DaemonServerId};
};

// What the user is told when the daemon was busy and did not pause.
inline constexpr const char* DaemonBusyText = "桌面守卫正在执行自动备份，请稍侯再执行";

// Runs work while the daemon's automatic backups are paused, and resumes them afterwards, also
// after an error. False when the daemon was busy and did not pause: work did not run.
bool WhileAutoBackupsPaused(TDaemonLink& daemon, const std::function<void()>& work);

}  // namespace lanqi
