// One connection to the library server with its one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/app_cfg.h"
#include "core/db_servers.h"
#include "library/db_error.h"

struct st_mysql;

namespace lanqi {

class TDBConnection {
 public:
  TDBConnection() = default;
  ~TDBConnection();
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  void SetParams(const TDBParams& params) { FParams = params; }
  // Called just before the connection closes (normally or forced).
  void SetBeforeDisconnect(std::function<void()> handler) { FBeforeDisconnect = std::move(handler); }
  // Called when a lost connection has been opened again by itself (Open after a loss, or the
  // ping's reconnection), not for the first opening.
  void SetAfterReconnect(std::function<void()> handler) { FAfterReconnect = std::move(handler); }

  // Opens the connection to the first server of the list that answers (after a lost connection:
  // the next one after the server it was on); throws EDBConnectFailed naming each server tried.
  // Timeouts keep a dead server from hanging the caller. When every server was busy (too many
  // connections), the list is tried again within the allowance of the work on this thread.
  void Open();
  // Takes over the open connection of other, which is left closed; an open one here is closed.
  void TakeOver(TDBConnection& other);
  // Closes normally; throws nothing.
  void Close();
  // Closes without a word to the server, for a connection known to be lost.
  void ForceClose();
  bool Connected() const { return FHandle != nullptr; }

  // Pings, and opens a lost connection again (on the next server that answers); true when a
  // server answered.
  bool PingWithReconnect();
  // Pings without reconnecting; true when the server answered.
  bool Ping();

  bool InTransaction() const { return FInTransaction; }
  void StartTransaction();
  void Commit();
  void Rollback();

  // Runs one statement without parameters or result.
  void Execute(const std::string& sql);
  std::uint64_t LastInsertId() const;

  // Changes whenever the connection behind this object is a new one, so prepared statements
  // of an earlier connection are known to be void.
  std::uint64_t Generation() const { return FGeneration; }

  // The server of the open connection, or of the last one ("host:port").
  const std::string& ServerText() const { return FServerText; }

  // How many servers the settings name (known once an opening was tried).
  std::size_t ServerCount() const { return FServerCount; }
  // The server of the open connection is a node of a cluster (wsrep_on).
  bool Clustered() const { return FHandle && FClustered; }

  // The server's number of this session (0 while closed).
  unsigned long ThreadId() const { return FHandle ? FThreadId : 0; }
  st_mysql* Handle() const { return FHandle; }
  [[noreturn]] void RaiseLastError() const;
  // The client library's last error of this connection.
  EDBError LastError() const;

 private:
  void Release(bool notifyServer);
  // One round over the list of servers.
  void OpenOnce();
  // The handle of a connection to server (clustered when it is a cluster node), or null with the
  // reason in failure: a cluster node that cannot serve now is no answer.
  st_mysql* Connect(const TDBServer& server, TConnectFailure& failure, bool& clustered) const;

  TDBParams FParams;
  std::function<void()> FBeforeDisconnect;
  std::function<void()> FAfterReconnect;
  bool FWasOpen = false;  // opened before: the next opening is a reconnection
  st_mysql* FHandle = nullptr;
  bool FInTransaction = false;
  std::uint64_t FGeneration = 0;
  unsigned long FThreadId = 0;
  bool FClustered = false;
  std::size_t FServerCount = 0;
  std::size_t FServerIndex = 0;  // in the list of servers, of the connection open or last open
  std::string FServerText;
};

}  // namespace lanqi
