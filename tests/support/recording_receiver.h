// A connection attempt's notifications collected from any thread, as a window's event queue would.
#pragma once

#include <mutex>
#include <vector>

#include "core/db_notification.h"

namespace lanqi::test {

class TRecordingReceiver : public TDBNotifyReceiver {
 public:
  void PostDBNotification(TDBNotification notification) override {
    std::lock_guard lock(FLock);
    FReceived.push_back(notification);
  }
  std::vector<TDBNotification> Received() {
    std::lock_guard lock(FLock);
    return FReceived;
  }

 private:
  std::mutex FLock;
  std::vector<TDBNotification> FReceived;
};

}  // namespace lanqi::test
