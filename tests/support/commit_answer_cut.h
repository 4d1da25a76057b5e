// A relay on 127.0.0.1 to a MariaDB server that loses the answer to the COMMIT of the first
// transaction that stores file parts: it passes the COMMIT on, waits until the server answers
// (the transaction is stored by then) and closes the client's connection instead of passing the
// answer back, as a node that dies or a network that breaks at that moment would.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lanqi::test {

class TCommitAnswerCut {
 public:
  TCommitAnswerCut(std::string serverHost, std::uint16_t serverPort);
  ~TCommitAnswerCut();
  TCommitAnswerCut(const TCommitAnswerCut&) = delete;
  TCommitAnswerCut& operator=(const TCommitAnswerCut&) = delete;

  // The relay's server, "127.0.0.1:PORT".
  std::string Server() const;
  // Whether a COMMIT's answer was lost.
  bool Cut() const { return FCut; }

 private:
  void Accept();
  void Relay(int client);
  int ConnectToServer() const;

  std::string FServerHost;
  std::uint16_t FServerPort;
  int FPort = 0;
  int FListener;  // after FPort, which its opening sets
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FCut{false};
  std::mutex FLock;
  std::vector<std::thread> FRelays;  // under FLock
  std::thread FAcceptor;
};

}  // namespace lanqi::test
