// A failure reported by the database client library, with its error number.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/app_errors.h"

namespace lanqi {

// Client error "server has gone away": the connection was lost and may be reopened.
inline constexpr unsigned CR_SERVER_GONE = 2006;
// Client error "lost connection during query": the same loss, noticed in the middle of a statement.
inline constexpr unsigned CR_SERVER_LOST_DURING_QUERY = 2013;
// A cluster node outside the primary component refuses every statement with this error: the
// connection stands, but only another node can serve it.
inline constexpr unsigned ER_UNKNOWN_COM_ERROR = 1047;

class EDBError : public EAppError {
 public:
  EDBError(unsigned code, const std::string& message)
      : EAppError("数据库操作失败（" + std::to_string(code) + "）：" + message), FCode(code), FMessage(message) {}
  unsigned Code() const { return FCode; }
  // The client library's own text.
  const std::string& Message() const { return FMessage; }
  // The connection itself is gone, or its server can no longer serve it; reopening it (on the
  // next server of the list) may help.
  bool ConnectionLost() const {
    return FCode == CR_SERVER_GONE || FCode == CR_SERVER_LOST_DURING_QUERY || FCode == ER_UNKNOWN_COM_ERROR;
  }

 private:
  unsigned FCode;
  std::string FMessage;
};

// One server of the list that did not take the connection, and why.
struct TConnectFailure {
  std::string Server;  // "host:port"
  unsigned Code = 0;
  std::string Message;
};

// No server of the list took the connection: each one tried, in order (the last one's error is
// this error's).
class EDBConnectFailed : public EDBError {
 public:
  explicit EDBConnectFailed(std::vector<TConnectFailure> failures)
      : EDBError(failures.back().Code, failures.back().Message), FFailures(std::move(failures)) {}
  const std::vector<TConnectFailure>& Failures() const { return FFailures; }

 private:
  std::vector<TConnectFailure> FFailures;
};

}  // namespace lanqi
