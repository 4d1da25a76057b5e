#include "library/db_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/busy_retry.h"
#include "core/db_servers.h"
#include "library/db_error.h"
#include "library/db_stoppable_call.h"

namespace lanqi {

namespace {

constexpr unsigned ConnectTimeoutSeconds = 10;
constexpr unsigned ReadWriteTimeoutSeconds = 60;
// Tag lists of the catalogue are joined on the server; the default limit of 1024 bytes would cut them.
constexpr const char* SessionSetup = "SET SESSION group_concat_max_len = 1048576";

constexpr unsigned ER_CON_COUNT_ERROR = 1040;

// A server that did not answer (or cannot serve now: too many connections, shutting down, a
// cluster node outside the primary component); any other refusal is its answer.
bool Unanswered(unsigned code) {
  constexpr unsigned ER_SERVER_SHUTDOWN = 1053;
  return (code >= 2000 && code < 3000) || code == ER_CON_COUNT_ERROR || code == ER_UNKNOWN_COM_ERROR ||
         code == ER_SERVER_SHUTDOWN;
}

// A refusal that means "too many at once, come back soon": connections over the server's or the
// account's limit, or a connection the server dropped before it said anything (its backlog full).
bool Busy(unsigned code) {
  constexpr unsigned ER_TOO_MANY_USER_CONNECTIONS = 1203;
  return code == ER_CON_COUNT_ERROR || code == ER_TOO_MANY_USER_CONNECTIONS || code == CR_SERVER_GONE ||
         code == CR_SERVER_LOST_DURING_QUERY;
}

// Every server tried was busy or did not answer, and one at least was busy: trying the list
// again soon may succeed. A refusal (a wrong password, say) never gets better by waiting.
bool WorthWaiting(const std::vector<TConnectFailure>& failures) {
  bool busy = false;
  for (const TConnectFailure& failure : failures) {
    if (!Busy(failure.Code) && !Unanswered(failure.Code)) return false;
    busy = busy || Busy(failure.Code);
  }
  return busy;
}

// The first column of the first row of a statement's answer, or empty text.
std::string FirstValue(MYSQL* handle, std::string_view sql, unsigned column) {
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) return "";
  MYSQL_RES* result = mysql_store_result(handle);
  const MYSQL_ROW row = result && mysql_num_fields(result) > column ? mysql_fetch_row(result) : nullptr;
  std::string value = row && row[column] ? row[column] : "";
  if (result) mysql_free_result(result);
  return value;
}

// True on a cluster node, whose session it sets up so that a read waits until the node has
// applied what the cluster committed before it: it sees a write made through another node a
// moment ago.
bool SetUpClusterSession(MYSQL* handle) {
  constexpr std::string_view wait = "SET SESSION wsrep_sync_wait = 1";
  // A server without clusters knows no such variable.
  const bool clustered = FirstValue(handle, "SELECT @@wsrep_on", 0) == "1";
  if (clustered) mysql_real_query(handle, wait.data(), wait.size());
  return clustered;
}

// A node cut off from the cluster's majority takes connections but refuses every statement.
bool ServesTheCluster(MYSQL* handle) { return FirstValue(handle, "SHOW STATUS LIKE 'wsrep_ready'", 1) == "ON"; }

}  // namespace

TDBConnection::~TDBConnection() { Close(); }

MYSQL* TDBConnection::Connect(const TDBServer& server, TConnectFailure& failure, bool& clustered) const {
  MYSQL* handle = mysql_init(nullptr);
  if (!handle) throw EDBError(CR_OUT_OF_MEMORY, "mysql_init failed");
  mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The configuration names a host and a port: "localhost" must not mean a local socket.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &ConnectTimeoutSeconds);
  mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &ReadWriteTimeoutSeconds);
  mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &ReadWriteTimeoutSeconds);
  mysql_options(handle, MYSQL_INIT_COMMAND, SessionSetup);
  if (mysql_real_connect(handle, server.Host.c_str(), FParams.User.c_str(), FParams.Password.c_str(),
                         FParams.Database.c_str(), server.Port, nullptr, 0)) {
    clustered = SetUpClusterSession(handle);
    if (!clustered || ServesTheCluster(handle)) return handle;
    failure = {server.Text(), ER_UNKNOWN_COM_ERROR, "WSREP has not yet prepared node for application use (wsrep_ready=OFF)"};
    mysql_close(handle);
    return nullptr;
  }
  failure = {server.Text(), mysql_errno(handle), mysql_error(handle)};
  mysql_close(handle);
  return nullptr;
}

void TDBConnection::Open() {
  for (;;) {
    try {
      return OpenOnce();
    } catch (const EDBConnectFailed& failed) {
      const TConnectFailure& last = failed.Failures().back();
      if (!WorthWaiting(failed.Failures()) ||
          !WaitBeforeBusyRetry("数据库服务器" + last.Server, "错误" + std::to_string(last.Code) + "：" + last.Message))
        throw;
    }
  }
}

void TDBConnection::OpenOnce() {
  if (FHandle) return;
  const std::vector<TDBServer> servers = ParseDBServers(FParams.Server, FParams.Port);
  FServerCount = servers.size();
  if (servers.empty()) throw EDBConnectFailed({{FParams.Server, CR_UNKNOWN_HOST, "没有指定数据库服务器（APPDB.SERVER）"}});
  // A lost connection goes on with the next server; a new one starts with the first.
  const std::size_t first = FWasOpen ? (FServerIndex + 1) % servers.size() : 0;
  std::vector<TConnectFailure> failures;
  for (std::size_t tried = 0; tried < servers.size(); ++tried) {
    const std::size_t index = (first + tried) % servers.size();
    TConnectFailure failure;
    bool clustered = false;
    if (MYSQL* handle = Connect(servers[index], failure, clustered)) {
      FHandle = handle;
      FClustered = clustered;
      FServerIndex = index;
      FServerText = servers[index].Text();
      FInTransaction = false;
      FThreadId = mysql_thread_id(handle);
      ++FGeneration;
      if (std::exchange(FWasOpen, true) && FAfterReconnect) FAfterReconnect();
      return;
    }
    failures.push_back(failure);
    if (!Unanswered(failure.Code)) break;
  }
  throw EDBConnectFailed(std::move(failures));
}

void TDBConnection::TakeOver(TDBConnection& other) {
  Close();
  FHandle = std::exchange(other.FHandle, nullptr);
  FThreadId = other.FThreadId;
  FClustered = other.FClustered;
  FServerIndex = other.FServerIndex;
  FServerText = other.FServerText;
  FInTransaction = false;
  FWasOpen = FHandle != nullptr;
  ++FGeneration;
  ++other.FGeneration;
}

void TDBConnection::Close() {
  Release(true);
  // A closing on purpose: the next opening is a new start, not a recovery.
  FWasOpen = false;
}

void TDBConnection::ForceClose() { Release(false); }

void TDBConnection::Release(bool notifyServer) {
  if (!FHandle) return;
  if (FBeforeDisconnect) FBeforeDisconnect();
  // Cancelling first makes mysql_close skip its goodbye to a server that is gone.
  if (!notifyServer) mariadb_cancel(FHandle);
  mysql_close(FHandle);
  FHandle = nullptr;
  FInTransaction = false;
  ++FGeneration;
}

bool TDBConnection::PingWithReconnect() {
  if (!FHandle) return false;
  if (mysql_ping(FHandle) == 0) return true;
  // Opened anew by this program, not by the client library, which would go back to the same
  // server without the session's settings.
  Release(false);
  try {
    Open();
  } catch (const EDBError&) {
    return false;
  }
  return true;
}

bool TDBConnection::Ping() { return FHandle && mysql_ping(FHandle) == 0; }

void TDBConnection::StartTransaction() {
  Execute("START TRANSACTION");
  FInTransaction = true;
}

void TDBConnection::Commit() {
  if (!FHandle) RaiseLastError();
  FInTransaction = false;
  const TStoppableCall call(FHandle);
  if (mysql_commit(FHandle) != 0) RaiseLastError();
}

void TDBConnection::Rollback() {
  if (!FHandle) RaiseLastError();
  FInTransaction = false;
  const TStoppableCall call(FHandle);
  if (mysql_rollback(FHandle) != 0) RaiseLastError();
}

void TDBConnection::Execute(const std::string& sql) {
  if (!FHandle) RaiseLastError();
  const TStoppableCall call(FHandle);
  if (mysql_real_query(FHandle, sql.data(), sql.size()) != 0) RaiseLastError();
  if (MYSQL_RES* result = mysql_store_result(FHandle)) mysql_free_result(result);
}

std::uint64_t TDBConnection::LastInsertId() const { return FHandle ? mysql_insert_id(FHandle) : 0; }

void TDBConnection::RaiseLastError() const { throw LastError(); }

EDBError TDBConnection::LastError() const {
  if (!FHandle) return EDBError(CR_SERVER_GONE, "数据库连接未打开");
  return EDBError(mysql_errno(FHandle), mysql_error(FHandle));
}

}  // namespace lanqi
