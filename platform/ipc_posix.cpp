// The message transport on POSIX systems: a Unix stream socket per receiver, named by its server
// ID, in a folder of this user's alone. A message is its type (u32 LE), its byte count (u32 LE)
// and its bytes; the receiver answers each with one byte, 1 when it stored it, as soon as it is
// queued. A connection may carry several messages.
#include "platform/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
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

// A thread of the receiver takes connections and messages as they come and answers each message
// at once, as the system of the original delivers a message to a window whatever its thread is
// doing; the owner reads the queue when it wants.
struct TIpcReceiver::TState {
  struct TClient {
    TFd Fd;
    std::string Pending;
  };
  TFd Listener;
  TFd WakeRead, WakeWrite;
  std::string Path;
  std::vector<std::unique_ptr<TClient>> Clients;  // the server thread's alone
  std::thread Server;
  std::mutex Lock;
  std::condition_variable Arrived;
  bool Woken = false;
  bool Stopping = false;

  void Serve(TIpcQueue& queue);
  void TakeConnections();
  // Reads what a client sent; false when the connection has ended.
  bool Read(TClient& client, TIpcQueue& queue);
};

void TIpcReceiver::TState::TakeConnections() {
  for (;;) {
    TFd accepted(accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted.IsOpen()) return;
    // Only this user's programs may talk to the receiver.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(accepted.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) continue;
    Clients.push_back(std::make_unique<TClient>());
    Clients.back()->Fd.Reset(accepted.Release());
  }
}

bool TIpcReceiver::TState::Read(TClient& client, TIpcQueue& queue) {
  char buffer[65536];
  const ssize_t count = read(client.Fd.Get(), buffer, sizeof buffer);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  client.Pending.append(buffer, static_cast<std::size_t>(count));
  while (client.Pending.size() >= 8) {
    const std::uint32_t type = ReadU32(client.Pending, 0), length = ReadU32(client.Pending, 4);
    if (length > MostPayloadBytes) {
      // Nothing that large is a message of ours: it is not stored, and the sender hears so.
      const char refused = 0;
      SendAll(client.Fd.Get(), &refused, 1);
      return false;
    }
    if (client.Pending.size() < 8 + static_cast<std::size_t>(length)) break;
    {
      std::lock_guard lock(Lock);
      queue.Push({type, client.Pending.substr(8, length)});
    }
    Arrived.notify_all();
    client.Pending.erase(0, 8 + static_cast<std::size_t>(length));
    const char stored = 1;
    SendAll(client.Fd.Get(), &stored, 1);
  }
  return true;
}

void TIpcReceiver::TState::Serve(TIpcQueue& queue) {
  for (;;) {
    std::vector<pollfd> fds{{Listener.Get(), POLLIN, 0}, {WakeRead.Get(), POLLIN, 0}};
    for (const auto& client : Clients) fds.push_back({client->Fd.Get(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) {
      char drain[64];
      while (read(WakeRead.Get(), drain, sizeof drain) > 0) {
      }
      std::lock_guard lock(Lock);
      if (Stopping) return;
      // A termination request: the owner's wait ends.
      Woken = true;
      Arrived.notify_all();
    }
    for (std::size_t i = 2; i < fds.size(); ++i)
      if (fds[i].revents && !Read(*Clients[i - 2], queue)) Clients[i - 2]->Fd.Close();
    std::erase_if(Clients, [](const auto& client) { return !client->Fd.IsOpen(); });
    if (fds[0].revents) TakeConnections();
  }
}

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

bool TIpcReceiver::Active() const { return FState->Listener.IsOpen(); }

void TIpcReceiver::Activate() {
  if (Active()) return;
  sockaddr_un address{};
  if (!EndpointAddress(FServerId, address)) throw EAppError(EndpointClassFailure);
  const EAppError createFailure(EndpointCreateFailure(FServerId));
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
  FState->Stopping = false;
  FState->Server = std::thread([this] { FState->Serve(FQueue); });
}

void TIpcReceiver::Deactivate() {
  if (!Active()) return;
  {
    std::lock_guard lock(FState->Lock);
    FState->Stopping = true;
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(FState->WakeWrite.Get(), &byte, 1);
  if (FState->Server.joinable()) FState->Server.join();
  unlink(FState->Path.c_str());
  FState->Listener.Close();
  FState->Clients.clear();
}

bool TIpcReceiver::WaitForMessage(int milliseconds) {
  if (!Active()) Activate();
  std::unique_lock lock(FState->Lock);
  FState->Arrived.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                           [this] { return !FQueue.Empty() || FState->Woken || TerminationFlag; });
  FState->Woken = false;
  return !FQueue.Empty();
}

std::string TIpcReceiver::ReadText() {
  std::lock_guard lock(FState->Lock);
  return FQueue.PopText();
}

void TIpcReceiver::Wake() {
  {
    std::lock_guard lock(FState->Lock);
    FState->Woken = true;
  }
  FState->Arrived.notify_all();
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
  if (!Active()) throw EAppError(ReceiverInactive(FServerId));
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
