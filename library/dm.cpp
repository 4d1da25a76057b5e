#include "dm.h"

#include <mysql.h>

#include <chrono>

#include "app_def.h"
#include "db_error.h"

namespace lanqi {

namespace {

void Reopen(TDBConnection& connection) {
  connection.ForceClose();
  connection.Open();
}

}  // namespace

void EnsureConnected(TDBConnection& connection) {
  if (connection.Connected())
    connection.PingWithReconnect();
  else
    connection.Open();
}

std::unique_ptr<TDBQuery> NewQuery(TDBConnection& connection) { return std::make_unique<TDBQuery>(connection); }

void OpenQuery(TDBQuery& query) {
  TDBConnection& connection = query.Connection();
  if (connection.InTransaction()) {
    query.Open();
    return;
  }
  auto openInOwnTransaction = [&] {
    BeginTrans(connection);
    TRollbackGuard rollback(connection);
    query.Open();
    CommitTrans(connection);
  };
  try {
    openInOwnTransaction();
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    Reopen(connection);
    openInOwnTransaction();
  }
}

void CloseQuery(TDBQuery& query) {
  try {
    query.Close();
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    query.Connection().ForceClose();
  }
}

void BeginTrans(TDBConnection& connection) {
  if (connection.InTransaction()) return;
  try {
    connection.StartTransaction();
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    Reopen(connection);
    connection.StartTransaction();
  }
}

void CommitTrans(TDBConnection& connection) {
  if (connection.InTransaction()) connection.Commit();
}

void RollbackTrans(TDBConnection& connection) {
  if (connection.InTransaction()) connection.Rollback();
}

void CloseConnection(TDBConnection& connection) { connection.Close(); }

TRollbackGuard::~TRollbackGuard() {
  try {
    RollbackTrans(FConnection);
  } catch (...) {
  }
}

TfmDM::TfmDM(const TAppConfig& config) : FConfig(config) {
  AppDB.SetBeforeDisconnect([this] { Notify(WM_DB_DISCONNECTED); });
}

TfmDM::~TfmDM() {
  JoinConnectThread();
  AppDB.SetBeforeDisconnect({});
  AppDB.Close();
}

void TfmDM::LoadClientLibrary() {
  // The system's client library is linked; it is initialised once, before any worker uses it.
  GetDBClientLibraryPath();
  static std::once_flag initialised;
  std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
}

void TfmDM::JoinConnectThread() {
  if (FConnectThread.joinable()) FConnectThread.join();
}

void TfmDM::StartConnect(TDBNotifyReceiver* receiver) {
  // Never two threads on one connection: an earlier worker finishes first.
  JoinConnectThread();
  {
    std::lock_guard lock(FNotifyLock);
    FNotifyHandle = receiver;
  }
  if (AppDB.Connected()) CloseConnection(AppDB);
  TDBParams params;
  FConfig.ReadDBParams(params);
  AppDB.SetParams(params);
  {
    std::lock_guard lock(FConnectEventLock);
    FConnectEvent = false;
  }
  FConnectThread = std::thread([this] { ConnectThreadProc(); });
}

void TfmDM::ConnectThreadProc() {
  mysql_thread_init();
  Notify(WM_DB_CONNECTING);
  try {
    AppDB.Open();
    Notify(WM_DB_CONNECTED);
  } catch (...) {
    Notify(WM_DB_CONNECT_FAILED);
  }
  mysql_thread_end();
  {
    std::lock_guard lock(FConnectEventLock);
    FConnectEvent = true;
  }
  FConnectEventSignal.notify_all();
}

void TfmDM::WaitConnect(const std::function<void()>& processPendingEvents) {
  std::unique_lock lock(FConnectEventLock);
  while (!FConnectEventSignal.wait_for(lock, std::chrono::milliseconds(100), [this] { return FConnectEvent; })) {
    lock.unlock();
    if (processPendingEvents) processPendingEvents();
    lock.lock();
  }
}

void TfmDM::DetachNotifyReceiver(TDBNotifyReceiver* receiver) {
  std::lock_guard lock(FNotifyLock);
  if (FNotifyHandle == receiver) FNotifyHandle = nullptr;
}

void TfmDM::Notify(TDBNotification notification) {
  std::lock_guard lock(FNotifyLock);
  if (FNotifyHandle) FNotifyHandle->PostDBNotification(notification);
}

void TfmDM::GetTags(std::vector<std::string>& list) {
  list.clear();
  auto query = NewQuery(AppDB);
  query->SetSQL("select distinct `tag` from software_tag order by `tag`");
  OpenQuery(*query);
  for (; !query->Eof(); query->Next()) list.push_back(query->Field(0).AsString());
}

}  // namespace lanqi
