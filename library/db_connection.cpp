#include "library/db_connection.h"

#include <errmsg.h>
#include <mysql.h>

#include <utility>

#include "library/db_error.h"
#include "library/db_stoppable_call.h"

namespace lanqi {

namespace {

constexpr unsigned ConnectTimeoutSeconds = 10;
constexpr unsigned ReadWriteTimeoutSeconds = 60;
// Tag lists of the catalogue are joined on the server; the default limit of 1024 bytes would cut them.
constexpr const char* SessionSetup = "SET SESSION group_concat_max_len = 1048576";

}  // namespace

TDBConnection::~TDBConnection() { Close(); }

void TDBConnection::Open() {
  if (FHandle) return;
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
  if (!mysql_real_connect(handle, FParams.Server.c_str(), FParams.User.c_str(), FParams.Password.c_str(),
                          FParams.Database.c_str(), FParams.Port, nullptr, 0)) {
    EDBError error(mysql_errno(handle), mysql_error(handle));
    mysql_close(handle);
    throw error;
  }
  FHandle = handle;
  FInTransaction = false;
  FThreadId = mysql_thread_id(handle);
  ++FGeneration;
  if (std::exchange(FWasOpen, true) && FAfterReconnect) FAfterReconnect();
}

void TDBConnection::TakeOver(TDBConnection& other) {
  Close();
  FHandle = std::exchange(other.FHandle, nullptr);
  FThreadId = other.FThreadId;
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
  my_bool reconnect = 1;
  mysql_options(FHandle, MYSQL_OPT_RECONNECT, &reconnect);
  bool answered = mysql_ping(FHandle) == 0;
  // Reconnection stays limited to this ping: a reconnect in the middle of a transaction would
  // silently drop the statements before it, and a resent COMMIT would report success for nothing.
  reconnect = 0;
  mysql_options(FHandle, MYSQL_OPT_RECONNECT, &reconnect);
  // A reconnect gives a new server session: its transaction and prepared statements are gone.
  if (mysql_thread_id(FHandle) != FThreadId) {
    FThreadId = mysql_thread_id(FHandle);
    FInTransaction = false;
    ++FGeneration;
    if (FAfterReconnect) FAfterReconnect();
  }
  return answered;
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
