// How a library connection attempt goes, told to a window: the notifications and their receiver.
#pragma once

namespace lanqi {

// Connection notifications, with the numbers the windows have always used for them.
enum TDBNotification : unsigned {
  WM_DB_CONNECTING = 1025,
  WM_DB_CONNECTED = 1026,
  WM_DB_CONNECT_FAILED = 1027,
  WM_DB_DISCONNECTED = 1028,
  // A lost connection was opened again by itself before an operation.
  WM_DB_RECONNECTED = 1029,
  // Every server was busy: the attempt waits and tries again (the attempt's failure text says
  // when).
  WM_DB_CONNECT_RETRY = 1030,
};

// A window that hears how a connection attempt went. Notifications may come from the connect
// worker's thread: the receiver queues them for its own thread, in order.
class TDBNotifyReceiver {
 public:
  virtual ~TDBNotifyReceiver() = default;
  virtual void PostDBNotification(TDBNotification notification) = 0;
};

}  // namespace lanqi
