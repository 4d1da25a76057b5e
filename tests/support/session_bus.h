// A private session bus (the real dbus-daemon) for one test, and a notification service of the
// test's own on it that records what it is asked to show and can play the user's click.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace lanqi::test {

class TPrivateSessionBus {
 public:
  // Starts dbus-daemon --session listening in a folder of its own; fails the test when it cannot.
  TPrivateSessionBus();
  ~TPrivateSessionBus();
  TPrivateSessionBus(const TPrivateSessionBus&) = delete;
  TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

  // What DBUS_SESSION_BUS_ADDRESS holds for a program of this session.
  const std::string& Address() const { return FAddress; }

 private:
  TTempFolder FFolder;
  std::string FAddress;
  pid_t FPid = -1;
};

struct TRecordedNotice {
  std::uint32_t Id = 0;
  std::string AppName, Summary, Body;
  std::vector<std::string> Actions;  // key, label, key, label…
};

class TRecordingNotificationService {
 public:
  // Owns org.freedesktop.Notifications on the bus at address, answering on a thread of its own.
  explicit TRecordingNotificationService(const std::string& address);
  ~TRecordingNotificationService();
  TRecordingNotificationService(const TRecordingNotificationService&) = delete;
  TRecordingNotificationService& operator=(const TRecordingNotificationService&) = delete;

  std::vector<TRecordedNotice> Notices() const;
  // The service's signal that the user clicked the action key of notification id.
  void InvokeAction(std::uint32_t id, const std::string& key);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The same signal sent by another program on the bus, which is not the notification service.
void SendForeignActionInvoked(const std::string& address, std::uint32_t id, const std::string& key);

}  // namespace lanqi::test
