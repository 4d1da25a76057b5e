// Brings a plan's work folder and the user's repository on the backup server into step: checks
// or creates both repositories, writes the folder's own files and shortcut, makes the first
// backup and offers a forced push, behind two confirmations, when the histories differ.
// Each step is a line of the operation log, through the user-interaction port.
#pragma once

#include <functional>
#include <string>

#include "app_cfg.h"
#include "bkup_plan.h"
#include "user_port.h"

namespace lanqi {

// The server host alias that every server command but the existence test uses.
inline constexpr const char* FixedServerAlias = "gitsrv";

class TBkupRepoCheck {
 public:
  // Reads the backup server settings, storing the defaults when they are missing.
  TBkupRepoCheck(TAppConfig& config, TUserPort& port);

  // True when the check ran to its end (the last line says whether the plan is in step);
  // false when it could not run or was refused. A failing step ends it with a silent abort.
  bool CheckPlan(TBkupPlan* plan);

  void CheckServerRepo(TBkupPlan& plan);
  void CheckLocalRepo(TBkupPlan& plan);
  void InitLocalRepo(TBkupPlan& plan);
  void CreateFolderFiles(TBkupPlan& plan);
  void CreateFileFromResource(TBkupPlan& plan, const std::string& resourceName, const std::string& fileName,
                              bool readOnly);
  void CommitLocal(TBkupPlan& plan, const std::string& message);
  void PushToServer(TBkupPlan& plan, const std::string& options);
  void PullFromServer(TBkupPlan& plan, const std::string& options);
  void InitialBackup(TBkupPlan& plan, bool folderEmpty);

  // The server repository of a user, and the remote address of the work folder.
  std::string Repo(const TBkupPlan& plan) const;
  std::string RemoteUrl(const TBkupPlan& plan) const;

  const std::string& BkupServer() const { return FBkupServer; }
  const std::string& BkupServerPath() const { return FBkupServerPath; }

  // The clock of the forced-push tag (local time as a date-time); replaceable for tests.
  std::function<double()> Now;

 private:
  void LogInfo(const std::string& text) { FPort.LogLine(llInfo, text); }
  void LogSucc(const std::string& text) { FPort.LogLine(llSucc, text); }
  void LogWarn(const std::string& text) { FPort.LogLine(llWarn, text); }
  void LogError(const std::string& text) { FPort.LogLine(llError, text); }
  [[noreturn]] void AbortWith(const std::string& text);
  // The server's "show": the last commit's short id (with its line end) in output.
  bool ShowServerCommit(const TBkupPlan& plan, std::string& output);
  bool ShowLocalCommit(const TBkupPlan& plan, std::string& output);
  std::string ForcePushTag() const;
  void OfferForcedPush(TBkupPlan& plan);

  TUserPort& FPort;
  std::string FBkupServer;
  std::string FBkupServerPath;
};

}  // namespace lanqi
