// The message transport on POSIX systems: a Unix stream socket per receiver, named by its server
// ID, in a folder of this user's alone. A message is its type (u32 LE), its byte count (u32 LE)
// and its bytes; the receiver answers each with one byte, 1 when it stored it, at once.
#include "platform/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/app_errors.h"
#include "platform/posix_env.h"
#include "platform/posix_fd.h"

namespace lanqi {

namespace {

constexpr std::uint32_t MostPayloadBytes = 16 * 1024 * 1024;
// A receiver that takes no message for this long is taken for gone.
constexpr int AnswerWaitMilliseconds = 30000;

// The folder of this user's endpoints, created with mode 0700; empty text when it cannot be had
// or is not this user's alone (another owner, a wider mode, a link).
std::string EndpointFolder() {
  const std::string runtime = EnvValue("XDG_RUNTIME_DIR");
  const std::string folder = !runtime.empty() && runtime.front() == '/'
                                 ? runtime + "/" + MsgWindowClassName
                                 : std::string("/tmp/") + MsgWindowClassName + "-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0)
    return "";
  return folder;
}

bool EndpointAddress(const std::string& serverId, sockaddr_un& address) {
  const std::string folder = EndpointFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + serverId;
  if (path.size() >= sizeof address.sun_path) return false;
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A connected socket to the receiver, or -1.
int ConnectTo(const std::string& serverId) {
  sockaddr_un address{};
  if (!EndpointAddress(serverId, address)) return -1;
  TFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.IsOpen() || connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd.Release();
}

bool SendAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = send(fd, bytes, count, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::uint32_t ReadU32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void AppendU32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The wake-up of a termination request reaches the one receiver that asked for it.
std::atomic<int> TerminationWakeFd{-1};
volatile sig_atomic_t TerminationFlag = 0;

void OnTerminationSignal(int) {
  TerminationFlag = 1;
  const int fd = TerminationWakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
}

}  // namespace

bool IsReceiverRunning(const std::string& serverId) {
  TFd fd(ConnectTo(serverId));
  return fd.IsOpen();
}

struct TIpcReceiver::TState {
  struct TClient {
    TFd Fd;
    std::string Pending;
  };
  TFd Listener;
  TFd WakeRead, WakeWrite;
  std::string Path;
  std::vector<std::unique_ptr<TClient>> Clients;
};

TIpcReceiver::TIpcReceiver(std::string serverId) : FServerId(std::move(serverId)), FState(std::make_unique<TState>()) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    FState->WakeRead.Reset(wake[0]);
    FState->WakeWrite.Reset(wake[1]);
  }
}

TIpcReceiver::~TIpcReceiver() {
  if (TerminationWakeFd.load() == FState->WakeWrite.Get()) TerminationWakeFd = -1;
  Deactivate();
}

void TIpcReceiver::Deactivate() {
  if (!FState->Listener.IsOpen()) return;
  unlink(FState->Path.c_str());
  FState->Listener.Close();
  FState->Clients.clear();
}

bool TIpcReceiver::Active() const { return FState->Listener.IsOpen(); }

void TIpcReceiver::Activate() {
  if (Active()) return;
  sockaddr_un address{};
  if (!EndpointAddress(FServerId, address)) throw EAppError("Failed to register message window class");
  const EAppError createFailure("Failed to create message window " + FServerId);
  TFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.IsOpen()) throw createFailure;
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A socket file without a listener was left by a killed receiver: it is replaced.
    if (errno != EADDRINUSE || IsReceiverRunning(FServerId)) throw createFailure;
    unlink(address.sun_path);
    if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw createFailure;
  }
  if (listen(listener.Get(), 16) != 0) {
    unlink(address.sun_path);
    throw createFailure;
  }
  FState->Path = address.sun_path;
  FState->Listener.Reset(listener.Release());
}

bool TIpcReceiver::WaitForMessage(int milliseconds) {
  if (!Active()) Activate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (bool first = true;; first = false) {
    if (!FQueue.Empty() || TerminationFlag) return !FQueue.Empty();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!first && left.count() <= 0) return false;
    std::vector<pollfd> fds{{FState->Listener.Get(), POLLIN, 0}, {FState->WakeRead.Get(), POLLIN, 0}};
    for (const auto& client : FState->Clients) fds.push_back({client->Fd.Get(), POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (fds[1].revents) {
      char drain[64];
      while (read(FState->WakeRead.Get(), drain, sizeof drain) > 0) {
      }
      return !FQueue.Empty();
    }
    // Messages of the clients first, in the order their connections came.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto& client = *FState->Clients[i - 2];
      char buffer[65536];
      const ssize_t count = read(client.Fd.Get(), buffer, sizeof buffer);
      if (count <= 0) {
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        client.Fd.Close();
        continue;
      }
      client.Pending.append(buffer, static_cast<std::size_t>(count));
      while (client.Pending.size() >= 8) {
        const std::uint32_t type = ReadU32(client.Pending, 0), length = ReadU32(client.Pending, 4);
        if (length > MostPayloadBytes) {
          // Nothing that large is a message of ours: it is not stored, and the sender hears so.
          const char refused = 0;
          SendAll(client.Fd.Get(), &refused, 1);
          client.Fd.Close();
          break;
        }
        if (client.Pending.size() < 8 + static_cast<std::size_t>(length)) break;
        FQueue.Push({type, client.Pending.substr(8, length)});
        client.Pending.erase(0, 8 + static_cast<std::size_t>(length));
        const char stored = 1;
        SendAll(client.Fd.Get(), &stored, 1);
      }
    }
    std::erase_if(FState->Clients, [](const auto& client) { return !client->Fd.IsOpen(); });
    if (fds[0].revents) {
      for (;;) {
        TFd accepted(accept4(FState->Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted.IsOpen()) break;
        // Only this user's programs may talk to the receiver.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(accepted.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) continue;
        auto client = std::make_unique<TState::TClient>();
        client->Fd.Reset(accepted.Release());
        FState->Clients.push_back(std::move(client));
      }
    }
  }
}

std::string TIpcReceiver::ReadText() { return FQueue.PopText(); }

void TIpcReceiver::Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(FState->WakeWrite.Get(), &byte, 1);
}

void TIpcReceiver::WakeOnTermination() {
  TerminationWakeFd = FState->WakeWrite.Get();
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT}) sigaction(signal, &action, nullptr);
}

bool TIpcReceiver::TerminationRequested() { return TerminationFlag != 0; }

struct TIpcSender::TState {
  TFd Connection;
};

TIpcSender::TIpcSender(std::string serverId) : FServerId(std::move(serverId)), FState(std::make_unique<TState>()) {}

TIpcSender::~TIpcSender() = default;

bool TIpcSender::Active() const { return FState->Connection.IsOpen(); }

void TIpcSender::Activate() {
  if (Active()) return;
  FState->Connection.Reset(ConnectTo(FServerId));
  if (!Active()) throw EAppError("Server with ID " + FServerId + " is not active.");
}

void TIpcSender::Deactivate() { FState->Connection.Close(); }

bool TIpcSender::SendText(const std::string& text) {
  if (!Active()) Activate();
  std::string frame;
  AppendU32(frame, 1);
  AppendU32(frame, static_cast<std::uint32_t>(text.size()));
  frame += text;
  const int fd = FState->Connection.Get();
  if (!SendAll(fd, frame.data(), frame.size())) return false;
  pollfd answer{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&answer, 1, AnswerWaitMilliseconds)) < 0 && errno == EINTR) {
  }
  char stored = 0;
  return ready > 0 && read(fd, &stored, 1) == 1 && stored == 1;
}

}  // namespace lanqi
