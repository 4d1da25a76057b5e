/*
 * Opens a loopback socket on a port the system picks and never accepts, so the kernel completes
 * connections that then stay silent.
 */
#include "tests/support/silent_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lanqi::test {

TSilentListener::TSilentListener() : FSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(FSocket, 8) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (FSocket >= 0) close(FSocket);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  FPort = ntohs(address.sin_port);
}

TSilentListener::~TSilentListener() { close(FSocket); }

}  // namespace lanqi::test
