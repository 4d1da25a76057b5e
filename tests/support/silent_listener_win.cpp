/*
 * Listens on loopback through Winsock and never accepts, so clients connect but hear nothing. The
 * port is left zero for the system to choose, then read back with getsockname.
 */
#include "tests/support/silent_listener.h"

#include <winsock2.h>

#include <stdexcept>

namespace lanqi::test {

namespace {

SOCKET Handle(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

TSilentListener::TSilentListener() {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Windows sockets");
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor will not run after the throw, so the socket and the Winsock startup are both
    // undone here, the socket first.
    if (listener != INVALID_SOCKET) closesocket(listener);
    WSACleanup();
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  FSocket = static_cast<std::intptr_t>(listener);
  FPort = ntohs(address.sin_port);
}

TSilentListener::~TSilentListener() {
  closesocket(Handle(FSocket));
  WSACleanup();
}

}  // namespace lanqi::test
