// Brings a plan's work folder and the user's repository on the backup server into step: checks
// or creates both repositories, writes the folder's own files and shortcut, makes the first
// backup and offers a forced push, behind two confirmations, when the histories differ.
// Each step is a line of the operation log, through the user-interaction port.
#pragma once

#include <functional>
#include <string>

#include "backup/git/failure_advice.h"
#include "core/app_cfg.h"
#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "core/user_port.h"
#include "platform/files.h"
#include "backup/git/work_repo.h"

namespace lanqi {

class TBkupRepoCheck {
 public:
  // Reads the backup server settings, storing the defaults when they are missing.
  TBkupRepoCheck(TAppConfig& config, TUserPort& port);
  // The check of server's repositories, for work that leaves the configuration alone.
  TBkupRepoCheck(const TBkupServer& server, TUserPort& port);

  // True when the check ran to its end (the last line says whether the plan is in step);
  // false when it could not run, was refused, or a commit or push failed. A failing step of
  // the set-up ends it with a silent abort.
  bool CheckPlan(TBkupPlan* plan);
  // Whether the last check backed the whole folder up to the server, as a successful run does
  // (every file read, the commit pushed): the plan's first backup then counts as its last one.
  bool BackedUpTheFolder() const { return FBackedUpTheFolder; }

  void CheckServerRepo(TBkupPlan& plan);
  // A folder without a repository that holds files while the server has backups gets none
  // here: RebuildLocalRepo or the refusal decides.
  void CheckLocalRepo(TBkupPlan& plan, bool folderEmpty);
  // A backup folder of the tool's whose .git was deleted: the repository is made again from the
  // server's backups; false for a folder that never was one.
  bool RebuildLocalRepo(TBkupPlan& plan);
  // The folder's pushes and fetches offer this computer's key of the plan, when it has one.
  void UseSshSettings(const TBkupPlan& plan);
  void InitLocalRepo(TBkupPlan& plan);
  void CreateFolderFiles(TBkupPlan& plan);
  void CreateFileFromResource(TBkupPlan& plan, const std::string& resourceName, const std::string& fileName,
                              const TFileAttributes& attributes);
  // These three return false after logging their failure.
  bool CommitLocal(TBkupPlan& plan, const std::string& message);
  bool PushToServer(TBkupPlan& plan, const std::string& options);
  bool PullFromServer(TBkupPlan& plan, const std::string& options);
  bool InitialBackup(TBkupPlan& plan, bool folderEmpty);
  // Moves the local branch onto the server's when the server wrote its backups anew (old ones
  // dropped by the administrator's policy); nothing when it did not.
  void FollowRewrittenBackups(TBkupPlan& plan);
  // Pushes without a question when the local history only adds to the server's (an earlier
  // push failed); false after logging a failed push.
  bool PushWaitingBackups(TBkupPlan& plan);

  // The server repository of a user, and the remote address of the work folder.
  std::string Repo(const TBkupPlan& plan) const { return FServer.Repo(plan.UserName); }
  std::string RemoteUrl(const TBkupPlan& plan) const { return FServer.RemoteUrl(plan.UserName); }

  const TBkupServer& Server() const { return FServer; }

  // The clock of the forced-push tag (local time as a date-time); replaceable for tests.
  std::function<double()> Now;

 private:
  enum class TForcedPush { Declined, Pushed, Failed };

  void LogInfo(const std::string& text) { FPort.LogLine(llInfo, text); }
  void LogSucc(const std::string& text) { FPort.LogLine(llSucc, text); }
  void LogWarn(const std::string& text) { FPort.LogLine(llWarn, text); }
  void LogError(const std::string& text) { FPort.LogLine(llError, WithFailureAdvice(text)); }
  [[noreturn]] void AbortWith(const std::string& text);
  // Stores the head read in id and logs it; false after logging why it could not be read.
  bool TakeHead(const TBranchHead& head, std::string& id, const std::string& failureText,
                const std::string& successText);
  // The last backup of either side, read, stored in the plan and logged.
  bool TakeLocalHead(TBkupPlan& plan, const std::string& successText);
  bool TakeServerHead(TBkupPlan& plan, const std::string& successText);
  std::string ForcePushTag() const;
  // What the folder holds that the backups do not, as the check's last lines.
  void LogContentReport(const TBkupPlan& plan);
  TForcedPush OfferForcedPush(TBkupPlan& plan);

  TUserPort& FPort;
  TBkupServer FServer;
  bool FBackedUpTheFolder = false;
  bool FFolderReadWhole = false;  // the last CommitLocal read every file
};

}  // namespace lanqi
