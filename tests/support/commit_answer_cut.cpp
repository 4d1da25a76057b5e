/*
 * Relays database traffic between clients and the server, and cuts the client's stream into
 * packets so that a COMMIT after stored parts can be recognised. One thread accepts clients and
 * starts a relay thread for each; a relay owns its client socket and its own server connection.
 * The threads share FStopping and FCut. Destruction needs its order: set FStopping, join the
 * acceptor, join the relays, then close the listener.
 */
#include "tests/support/commit_answer_cut.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "tests/support/loopback_listener.h"

namespace lanqi::test {

namespace {

// Bounds how long a thread waiting in poll takes to notice FStopping.
constexpr int PollMilliseconds = 100;

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// result here instead of a SIGPIPE that would end the test program.
bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A client packet is a 3-byte length, a sequence byte and the payload; COM_QUERY is 3.
bool IsCommit(std::string_view payload) {
  // The literal is split because C is a hex digit: written together, the escape would swallow it.
  constexpr std::string_view commit = "\x03" "COMMIT";
  if (payload.size() != commit.size() || payload[0] != commit[0]) return false;
  // Clearing bit 0x20 folds ASCII letters to upper case: 'c' (0x63) becomes 'C' (0x43).
  for (std::size_t i = 1; i < commit.size(); ++i)
    if ((payload[i] & ~0x20) != commit[i]) return false;
  return true;
}

// A statement sent as text (COM_QUERY, 3) or prepared (COM_STMT_PREPARE, 22) that stores parts.
bool StoresParts(std::string_view payload) {
  return !payload.empty() && (payload[0] == 3 || payload[0] == 22) &&
         payload.find("insert into software_file_data") != std::string_view::npos;
}

}  // namespace

TCommitAnswerCut::TCommitAnswerCut(std::string serverHost, std::uint16_t serverPort)
    : FServerHost(std::move(serverHost)), FServerPort(serverPort), FListener(ListenOnLoopback(FPort)) {
  FAcceptor = std::thread([this] { Accept(); });
}

TCommitAnswerCut::~TCommitAnswerCut() {
  FStopping = true;
  FAcceptor.join();
  // With the acceptor joined, no relay can be added any more. Holding FLock while joining cannot
  // deadlock, since Relay never takes it.
  const std::lock_guard<std::mutex> guard(FLock);
  for (std::thread& relay : FRelays) relay.join();
  close(FListener);
}

std::string TCommitAnswerCut::Server() const { return "127.0.0.1:" + std::to_string(FPort); }

void TCommitAnswerCut::Accept() {
  while (!FStopping) {
    pollfd waiting{FListener, POLLIN, 0};
    if (poll(&waiting, 1, PollMilliseconds) <= 0) continue;
    const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::lock_guard<std::mutex> guard(FLock);
    FRelays.emplace_back([this, client] { Relay(client); });
  }
}

int TCommitAnswerCut::ConnectToServer() const {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(FServerPort);
  // Takes a dotted IPv4 address only; a host name is not resolved.
  inet_pton(AF_INET, FServerHost.c_str(), &address.sin_addr);
  if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return server;
  if (server >= 0) close(server);
  return -1;
}

void TCommitAnswerCut::Relay(int client) {
  const int server = ConnectToServer();
  std::string fromClient;  // bytes not yet passed on, up to a whole packet
  bool storing = false, commitSent = false;
  char buffer[65536];
  while (server >= 0 && !FStopping) {
    pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(sides, 2, PollMilliseconds) <= 0) continue;
    if (sides[1].revents != 0) {
      const ssize_t got = recv(server, buffer, sizeof buffer, 0);
      // The server answered the COMMIT: the client never hears it.
      if (got <= 0 || commitSent) break;
      if (!SendAll(client, {buffer, static_cast<std::size_t>(got)})) break;
    }
    if (sides[0].revents != 0 && !commitSent) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      fromClient.append(buffer, static_cast<std::size_t>(got));
      bool passed = true;
      while (passed && fromClient.size() >= 4) {
        // The length is little-endian: a COMMIT has the bytes 7, 0, 0, so its payload is 7 bytes
        // and the whole packet 11. An incomplete packet stays in fromClient until more arrives.
        const std::size_t length = static_cast<unsigned char>(fromClient[0]) |
                                   static_cast<unsigned char>(fromClient[1]) << 8 |
                                   static_cast<unsigned char>(fromClient[2]) << 16;
        if (fromClient.size() < 4 + length) break;
        const std::string_view payload = std::string_view(fromClient).substr(4, length);
        // Stays set for the rest of the connection, because the COMMIT comes in a later packet
        // than the insert.
        storing = storing || StoresParts(payload);
        // Once FCut is set, later COMMITs on every connection get their answers, so a client's
        // retry can succeed.
        if (storing && !FCut && IsCommit(payload)) commitSent = FCut = true;
        passed = SendAll(server, std::string_view(fromClient).substr(0, 4 + length));
        fromClient.erase(0, 4 + length);
      }
      if (!passed) break;
    }
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace lanqi::test
