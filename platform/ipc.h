// Text messages between the programs of one user on one desktop: the link between the
// maintainer and the 桌面守卫 daemon. A receiver is known by its server ID; a sender hands it one
// message at a time and learns whether the receiver stored it.
#pragma once

#include <memory>
#include <string>

#include "platform/ipc_queue.h"

namespace lanqi {

// The transport's one endpoint class, shared by every sender and receiver of it.
inline constexpr const char* MsgWindowClassName = "LanqiMsgWindow";

// The transport's errors, the same words on every system (those of its Windows form, which came
// first): no endpoint class, no endpoint for this receiver, a receiver used while inactive.
inline constexpr const char* EndpointClassFailure = "Failed to register message window class";
inline std::string EndpointCreateFailure(const std::string& serverId) { return "Failed to create message window " + serverId; }
inline std::string ReceiverInactive(const std::string& serverId) { return "Server with ID " + serverId + " is not active."; }

// True when a receiver with this server ID runs (for this user).
bool IsReceiverRunning(const std::string& serverId);

class TIpcReceiver {
 public:
  explicit TIpcReceiver(std::string serverId);
  // The endpoint goes away with the receiver.
  ~TIpcReceiver();
  TIpcReceiver(const TIpcReceiver&) = delete;
  TIpcReceiver& operator=(const TIpcReceiver&) = delete;

  const std::string& ServerId() const { return FServerId; }
  bool Active() const;
  // Creates the endpoint (again activating changes nothing); raises EndpointCreateFailure or
  // EndpointClassFailure.
  void Activate();
  // Removes the endpoint; senders find no receiver from then on.
  void Deactivate();
  // Waits up to milliseconds for a message; true when the queue holds one. Messages are taken
  // and answered as they come, whatever the owner does; this only looks at the queue. Returns
  // early, without one, after Wake or a termination request.
  bool WaitForMessage(int milliseconds);
  // The first message's text; removes it from the queue.
  std::string ReadText();

  // Ends a wait at once; may be called from any thread.
  void Wake();
  // The system asked this program to end (SIGTERM, SIGINT; log-off on other systems): waits end
  // and TerminationRequested turns true. For the one receiver of a background program.
  void WakeOnTermination();
  static bool TerminationRequested();

 private:
  struct TState;
  std::string FServerId;
  std::unique_ptr<TState> FState;
  TIpcQueue FQueue;
};

class TIpcSender {
 public:
  explicit TIpcSender(std::string serverId);
  ~TIpcSender();
  TIpcSender(const TIpcSender&) = delete;
  TIpcSender& operator=(const TIpcSender&) = delete;

  bool Active() const;
  // Looks the receiver up; raises ReceiverInactive when it does not run.
  void Activate();
  void Deactivate();
  // Sends a text message (type 1) and waits until the receiver has taken it; true when it
  // stored the message.
  bool SendText(const std::string& text);

 private:
  struct TState;
  std::string FServerId;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi
