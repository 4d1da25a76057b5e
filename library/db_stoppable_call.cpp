/*
 * Ties a socket shutdown to the current stop token for the object's lifetime; with a null handle
 * or a token that cannot be stopped, nothing is registered.
 */
#include "library/db_stoppable_call.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#include <mysql.h>

#include "core/work_stop.h"

namespace lanqi {

TStoppableCall::TStoppableCall(st_mysql* handle) {
  const std::stop_token stop = CurrentStopToken();
  if (!handle || !stop.stop_possible()) return;
  const my_socket socket = mysql_get_socket(handle);
  FCut.emplace(stop, [socket] {
#ifdef _WIN32
    shutdown(socket, SD_BOTH);
#else
    shutdown(socket, SHUT_RDWR);
#endif
  });
}

}  // namespace lanqi
