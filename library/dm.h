// The library database module: the connection, its life cycle and the shared helpers with which
// every user of the library runs its statements.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_cfg.h"
#include "core/db_notification.h"
#include "library/db_connection.h"
#include "library/db_query.h"
#include "library/published_entry.h"

namespace lanqi {

// Shared helpers of the library's users.
void EnsureConnected(TDBConnection& connection);
std::unique_ptr<TDBQuery> NewQuery(TDBConnection& connection);
void OpenQuery(TDBQuery& query);
void CloseQuery(TDBQuery& query);
// Whether a transaction only reads or also writes: a write's commit must reach the server.
enum class TTransaction { Read, Write };
void BeginTrans(TDBConnection& connection, TTransaction kind = TTransaction::Read);
void CommitTrans(TDBConnection& connection);
// Ends a transaction that only read: once everything was read, a connection lost by now loses
// nothing, so it is closed quietly and the next operation opens another.
void EndReadTransaction(TDBConnection& connection);

// Runs step in one transaction: ended after success (committed; a read over a connection lost at
// its end too), rolled back after a failure, which goes on to the caller.
void InTransaction(TDBConnection& connection, TTransaction kind, const std::function<void()>& step);
void RollbackTrans(TDBConnection& connection);
void CloseConnection(TDBConnection& connection);
// Opens a lost connection again, on the next server of the list that answers, trying a few times
// with growing pauses (a cluster takes seconds to let a lost node go); false when none answers.
bool ReopenAfterLoss(TDBConnection& connection);

// Rolls back an operation's transaction on every way out; after its commit it does nothing.
// A rollback on a lost connection fails quietly: the server has dropped the transaction anyway.
class TRollbackGuard {
 public:
  explicit TRollbackGuard(TDBConnection& connection) : FConnection(connection) {}
  ~TRollbackGuard();
  TRollbackGuard(const TRollbackGuard&) = delete;
  TRollbackGuard& operator=(const TRollbackGuard&) = delete;

 private:
  TDBConnection& FConnection;
};

// Why a connection could not be opened, for a technician: each server and port tried, the cause
// in Chinese for the common cases, then the client library's own text.
std::string DescribeConnectFailure(const EDBError& error);

struct TConnectAttempt;

class TfmDM {
 public:
  explicit TfmDM(const TAppConfig& config);
  ~TfmDM();
  TfmDM(const TfmDM&) = delete;
  TfmDM& operator=(const TfmDM&) = delete;

  TDBConnection AppDB;

  void LoadClientLibrary();
  // Opens the connection on a worker thread and tells receiver how it went; returns at once.
  // An earlier attempt still under way is abandoned.
  void StartConnect(TDBNotifyReceiver* receiver);
  // Waits for the worker of the last StartConnect, letting processPendingEvents run every 100 ms;
  // returns at once when no worker runs, and as soon as the work that waits is stopped.
  void WaitConnect(const std::function<void()>& processPendingEvents);
  // Walks away from an attempt still under way without waiting for the network: its late
  // result is dropped and it no longer touches AppDB.
  void AbandonConnect();
  // A window that goes away stops hearing notifications.
  void DetachNotifyReceiver(TDBNotifyReceiver* receiver);
  // Why the last attempt failed (DescribeConnectFailure), or empty text.
  std::string LastConnectFailure() const;
  // The server the connection went to last ("host:port"), or empty text.
  std::string ConnectedServer() const;
  void GetTags(std::vector<std::string>& list);

  // Files stored whole under fixed names.
  std::string GetLatestSelfVersion();
  TPublishedEntry PublishFile(const std::string& name, const std::string& path, const std::string& platform,
                              const std::string& versionText, std::int64_t versionNum);
  // The newest entry of name and platform fetched into folder; its path, or empty text when there
  // is none. check, when given, may refuse the entry (by raising) before its file is read.
  using TFetchCheck = std::function<void(std::int64_t swId)>;
  std::string FetchLatestFile(const std::string& folder, const std::string& name, const std::string& platform,
                              const TFetchCheck& check = {});
  TPublishedEntry PublishSelf();
  // Nothing when the file or its .version file is not beside the program.
  std::optional<TPublishedEntry> PublishByVersionFile(const std::string& fileName);
  // Raises an error naming the files looked for when none of the daemon builds is there.
  std::vector<TPublishedEntry> PublishDeskGuard();
  // A program fetched into folder, allowed to run, with its signature beside it (FILE.sig); its
  // path, or empty text when there is none. A program without the publisher's signature of the
  // entry is refused before anything is replaced.
  std::string FetchProgram(const std::string& folder, const std::string& name, const std::string& platform);
  std::string FetchSelf(const std::string& folder, bool lite);
  std::string FetchDeskGuard(const std::string& folder);

 private:
  static void ConnectThreadProc(std::shared_ptr<TConnectAttempt> attempt);
  void Notify(TDBNotification notification);

  const TAppConfig& FConfig;
  // Guards the receiver and the server: the connection is opened and reopened on other threads.
  mutable std::mutex FNotifyLock;
  TDBNotifyReceiver* FNotifyHandle = nullptr;
  std::string FConnectedServer;
  // The last attempt, shared with its worker, which may outlive this module.
  std::shared_ptr<TConnectAttempt> FAttempt;
};

}  // namespace lanqi
