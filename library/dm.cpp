#include "library/dm.h"

#include <mysql.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/app_def.h"
#include "core/busy_retry.h"
#include "core/work_stop.h"
#include "library/db_error.h"
#include "library/db_thread.h"
#include "platform/folders.h"

namespace lanqi {

namespace {

// ForceClose, unlike Close, leaves the connection marked as opened before, so Open counts as a
// recovery and runs the after-reconnect handler.
void Reopen(TDBConnection& connection) {
  connection.ForceClose();
  connection.Open();
}

}  // namespace

void EnsureConnected(TDBConnection& connection) {
  if (!connection.Connected()) {
    connection.Open();
  } else if (!connection.InTransaction()) {
    connection.PingWithReconnect();
  } else if (!connection.Ping()) {
    // The transaction went with the connection: reconnecting here would run the rest of the
    // operation outside it and report success for half of it.
    const EDBError error = connection.LastError();
    // LastError reads from the handle freed here, so the error had to be copied first.
    connection.ForceClose();
    throw error;
  }
}

std::unique_ptr<TDBQuery> NewQuery(TDBConnection& connection) { return std::make_unique<TDBQuery>(connection); }

void OpenQuery(TDBQuery& query) {
  TDBConnection& connection = query.Connection();
  // InTransaction commits at its end, which would end the caller's transaction too early; here the
  // query simply joins it, and a loss goes to the caller.
  if (connection.InTransaction()) {
    query.Open();
    return;
  }
  auto openInOwnTransaction = [&] { InTransaction(connection, TTransaction::Read, [&] { query.Open(); }); };
  try {
    openInOwnTransaction();
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    // The read can be repeated whole: the new generation makes the query prepare its statement
    // again. A second failure goes to the caller.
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

void BeginTrans(TDBConnection& connection, TTransaction kind) {
  if (connection.InTransaction()) return;
  const auto start = [&] {
    // A write reads committed rows: it takes no gap locks, so that writes of different entries
    // (and the record's triggers reading beside them) never wait for one another. Set for this
    // transaction only, right before it, as any statement in between would use it up.
    if (kind == TTransaction::Write) connection.Execute("set transaction isolation level read committed");
    connection.StartTransaction();
  };
  try {
    start();
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    Reopen(connection);
    start();
  }
}

void CommitTrans(TDBConnection& connection) {
  if (connection.InTransaction()) connection.Commit();
}

// A loss at this point costs a read nothing, so the dead connection is just dropped. A write uses
// CommitTrans instead, where the loss must reach the caller.
void EndReadTransaction(TDBConnection& connection) {
  try {
    CommitTrans(connection);
  } catch (const EDBError& error) {
    if (!error.ConnectionLost()) throw;
    connection.ForceClose();
  }
}

void InTransaction(TDBConnection& connection, TTransaction kind, const std::function<void()>& step) {
  BeginTrans(connection, kind);
  TRollbackGuard rollback(connection);
  step();
  if (kind == TTransaction::Read)
    EndReadTransaction(connection);
  else
    CommitTrans(connection);
}

void RollbackTrans(TDBConnection& connection) {
  if (connection.InTransaction()) connection.Rollback();
}

void CloseConnection(TDBConnection& connection) { connection.Close(); }

bool ReopenAfterLoss(TDBConnection& connection) {
  constexpr int attempts = 3;
  constexpr std::chrono::milliseconds firstPause{1000};
  connection.ForceClose();
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::this_thread::sleep_for(firstPause * (1 << attempt));
    try {
      connection.Open();
      return true;
    } catch (const EDBError&) {
    }
  }
  return false;
}

TRollbackGuard::~TRollbackGuard() {
  try {
    // An exception leaving a destructor during unwinding would end the program, and a lost
    // connection makes this rollback fail.
    RollbackTrans(FConnection);
  } catch (...) {
  }
}

// One connection attempt. The worker opens a connection of its own and hands it to AppDB only
// while the attempt is still wanted, so a window can leave without waiting for the network.
struct TConnectAttempt {
  std::mutex Lock;
  std::condition_variable Signal;
  bool Done = false;
  bool Abandoned = false;
  TDBNotifyReceiver* Receiver = nullptr;
  TDBConnection* Target = nullptr;
  TDBParams Params;
  std::string Failure;
  std::string Server;  // the one the connection went to
  // Ends the pauses of a busy server's retries when the attempt is abandoned.
  std::stop_source Stop;

  // Under Lock.
  void Post(TDBNotification notification) {
    if (Receiver && !Abandoned) Receiver->PostDBNotification(notification);
  }
};

namespace {

// Why one server did not take the connection, for a technician.
std::string FailureCause(unsigned code, const std::string& message) {
  const auto says = [&](const char* text) { return message.find(text) != std::string::npos; };
  if (code == 1045) return "用户名或密码不对，服务器拒绝访问";
  if (code == 1049) return "服务器上没有这个数据库";
  if (code == 1130) return "服务器不允许这台电脑连接";
  if (code == 2005 || says("Unknown server host") || says("Unknown host")) return "找不到这台服务器（主机名无法解析）";
  if (says("(110)") || says("timed out") || says("Timeout") || (code == 2013 && says("handshake")))
    return "连接超时，服务器没有应答";
  if (code == 2003 || code == 2002) return "连接被拒绝（服务器没有运行，或者端口不对）";
  if (code == 1047) return "这个集群节点现在不能提供服务";
  return "错误" + std::to_string(code);
}

}  // namespace

std::string DescribeConnectFailure(const EDBError& error) {
  const auto* failed = dynamic_cast<const EDBConnectFailed*>(&error);
  if (!failed) return "连接数据库服务器失败：" + FailureCause(error.Code(), error.Message()) + "。服务器的说明：" + error.Message();
  const std::vector<TConnectFailure>& failures = failed->Failures();
  if (failures.size() == 1)
    return "连接数据库服务器" + failures.front().Server + "失败：" + FailureCause(failures.front().Code, failures.front().Message) +
           "。服务器的说明：" + failures.front().Message;
  std::string text = "连接数据库服务器失败，试过的服务器：";
  for (const TConnectFailure& failure : failures)
    text += "\n" + failure.Server + "：" + FailureCause(failure.Code, failure.Message) + "。服务器的说明：" + failure.Message;
  return text;
}

TfmDM::TfmDM(const TAppConfig& config) : FConfig(config) {
  AppDB.SetBeforeDisconnect([this] { Notify(WM_DB_DISCONNECTED); });
  // Called on the thread that reopened the connection, which may be on another server now.
  AppDB.SetAfterReconnect([this] {
    {
      std::lock_guard lock(FNotifyLock);
      FConnectedServer = AppDB.ServerText();
    }
    Notify(WM_DB_RECONNECTED);
  });
}

TfmDM::~TfmDM() {
  AbandonConnect();
  // The handlers capture this and are removed before Close, which would otherwise send a notice
  // from an object being destroyed.
  AppDB.SetBeforeDisconnect({});
  AppDB.SetAfterReconnect({});
  AppDB.Close();
}

void TfmDM::LoadClientLibrary() {
  // The system's client library is linked; it is initialised once, before any worker uses it.
  GetDBClientLibraryPath();
  static std::once_flag initialised;
  std::call_once(initialised, [] { mysql_library_init(0, nullptr, nullptr); });
}

void TfmDM::AbandonConnect() {
  if (!FAttempt) return;
  std::lock_guard lock(FAttempt->Lock);
  FAttempt->Abandoned = true;
  FAttempt->Stop.request_stop();
}

void TfmDM::StartConnect(TDBNotifyReceiver* receiver) {
  AbandonConnect();
  {
    std::lock_guard lock(FNotifyLock);
    FNotifyHandle = receiver;
    FConnectedServer.clear();
  }
  if (AppDB.Connected()) CloseConnection(AppDB);
  FAttempt = std::make_shared<TConnectAttempt>();
  FAttempt->Receiver = receiver;
  FAttempt->Target = &AppDB;
  FConfig.ReadDBParams(FAttempt->Params);
  AppDB.SetParams(FAttempt->Params);
  std::thread(ConnectThreadProc, FAttempt).detach();
}

void TfmDM::ConnectThreadProc(std::shared_ptr<TConnectAttempt> attempt) {
  const TDBThread thread;
  {
    std::lock_guard lock(attempt->Lock);
    attempt->Post(WM_DB_CONNECTING);
  }
  {
    TDBConnection connection;
    connection.SetParams(attempt->Params);
    std::optional<std::string> failure;
    {
      const TStopTokenScope stop(attempt->Stop.get_token());
      // The window shows each wait for a busy server, until it connects or the time is up.
      const TBusyRetryScope retries(WindowRetryTime, [&attempt](const std::string& line) {
        std::lock_guard lock(attempt->Lock);
        attempt->Failure = line;
        attempt->Post(WM_DB_CONNECT_RETRY);
      });
      try {
        connection.Open();
      } catch (const EDBError& error) {
        failure = DescribeConnectFailure(error);
      }
    }
    std::lock_guard lock(attempt->Lock);
    if (!attempt->Abandoned) {
      attempt->Failure = failure.value_or("");
      if (failure) {
        attempt->Post(WM_DB_CONNECT_FAILED);
      } else {
        attempt->Server = connection.ServerText();
        attempt->Target->TakeOver(connection);
        attempt->Post(WM_DB_CONNECTED);
      }
    }
    attempt->Done = true;
  }
  attempt->Signal.notify_all();
}

void TfmDM::WaitConnect(const std::function<void()>& processPendingEvents) {
  // The attempt waited for: pending events may start another one, which replaces FAttempt.
  const std::shared_ptr<TConnectAttempt> attempt = FAttempt;
  if (!attempt) return;
  std::unique_lock lock(attempt->Lock);
  while (!attempt->Signal.wait_for(lock, std::chrono::milliseconds(100), [&attempt] { return attempt->Done; })) {
    if (StopRequested()) return;
    // Pending events may call StartConnect or AbandonConnect, which take this same lock and would
    // deadlock if it were still held.
    lock.unlock();
    if (processPendingEvents) processPendingEvents();
    lock.lock();
  }
}

std::string TfmDM::ConnectedServer() const {
  {
    std::lock_guard lock(FNotifyLock);
    if (!FConnectedServer.empty()) return FConnectedServer;
  }
  if (!FAttempt) return "";
  std::lock_guard lock(FAttempt->Lock);
  return FAttempt->Server;
}

std::string TfmDM::LastConnectFailure() const {
  if (!FAttempt) return "";
  std::lock_guard lock(FAttempt->Lock);
  return FAttempt->Failure;
}

void TfmDM::DetachNotifyReceiver(TDBNotifyReceiver* receiver) {
  {
    std::lock_guard lock(FNotifyLock);
    // The comparison keeps a late detach from removing a newer receiver. This lock is released
    // before the attempt's is taken, because TakeOver can reach Notify with the attempt's lock
    // held.
    if (FNotifyHandle == receiver) FNotifyHandle = nullptr;
  }
  if (!FAttempt) return;
  std::lock_guard lock(FAttempt->Lock);
  if (FAttempt->Receiver == receiver) FAttempt->Receiver = nullptr;
}

void TfmDM::Notify(TDBNotification notification) {
  // Held while posting, so DetachNotifyReceiver cannot return with a notice from here still on its
  // way.
  std::lock_guard lock(FNotifyLock);
  if (FNotifyHandle) FNotifyHandle->PostDBNotification(notification);
}

void TfmDM::GetTags(std::vector<std::string>& list) {
  list.clear();
  auto query = NewQuery(AppDB);
  query->SetSQL("select distinct `tag` from software_tag order by `tag`");
  OpenQuery(*query);
  // OpenQuery has buffered the rows, so this loop does not depend on the connection.
  for (; !query->Eof(); query->Next()) list.push_back(query->Field(0).AsString());
}

}  // namespace lanqi
