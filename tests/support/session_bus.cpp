/*
 * Gives a test its own dbus-daemon and a notification service on it. The bus object forks the
 * daemon and waits for its socket; the service then connects to that address, claims the
 * notification name and starts a worker thread. From then on the worker alone uses the connection:
 * it answers calls, records notices and sends the clicks queued by InvokeAction. The test's thread
 * and the worker share the notices and the queued clicks under one mutex.
 */
#include "tests/support/session_bus.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/wait_until.h"

namespace lanqi::test {

namespace {

constexpr const char* ServiceName = "org.freedesktop.Notifications";
constexpr const char* ServicePath = "/org/freedesktop/Notifications";

// A private libdbus connection must be closed before its last reference is dropped; unref alone is
// not enough.
struct TConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using TConnection = std::unique_ptr<DBusConnection, TConnectionClose>;

struct TMessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

TConnection Connect(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  TConnection connection(dbus_connection_open_private(address.c_str(), &error));
  if (connection) {
    // Otherwise libdbus may end the whole test process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // A connection that cannot register is closed here, so callers need only test for null.
    if (!dbus_bus_register(connection.get(), &error)) connection.reset();
  }
  EXPECT_TRUE(connection) << (error.message ? error.message : "");
  dbus_error_free(&error);
  return connection;
}

void SendActionInvoked(DBusConnection* connection, std::uint32_t id, const std::string& key) {
  TMessage signal(dbus_message_new_signal(ServicePath, ServiceName, "ActionInvoked"));
  const dbus_uint32_t value = id;
  const char* text = key.c_str();
  dbus_message_append_args(signal.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  dbus_connection_send(connection, signal.get(), nullptr);
  // Blocks until the signal is written out, which lets a caller close the connection straight
  // afterwards.
  dbus_connection_flush(connection);
}

// Moves to the next argument even when this one is not a string, in which case the result is
// empty.
std::string NextString(DBusMessageIter& args) {
  const char* text = "";
  if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&args, &text);
  dbus_message_iter_next(&args);
  return text;
}

}  // namespace

TPrivateSessionBus::TPrivateSessionBus() {
  const std::string socket = (FFolder.Path() / "bus").string();
  FAddress = "unix:path=" + socket;
  FPid = fork();
  if (FPid == 0) {
    const std::string address = "--address=" + FAddress;
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(),
           static_cast<char*>(nullptr));
    // Reached only if exec fails; _exit leaves without running the exit handlers and stream
    // flushes inherited from the test process.
    _exit(127);
  }
  // The socket appearing in the folder is the sign that the daemon can be reached.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(socket); }, 10)) << "dbus-daemon did not start";
}

TPrivateSessionBus::~TPrivateSessionBus() {
  // After a failed fork the id is -1, and kill with -1 would signal every process the user may
  // signal.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  // Waiting reaps the child, and it has ended before the member FFolder removes the socket's
  // folder.
  waitpid(FPid, nullptr, 0);
}

struct TRecordingNotificationService::TState {
  TConnection Connection;
  std::atomic<bool> Stopping = false;
  mutable std::mutex Mutex;
  std::vector<TRecordedNotice> Notices;
  std::vector<std::pair<std::uint32_t, std::string>> PendingClicks;
  std::thread Worker;

  void Answer(DBusMessage* call);
  void Run();
};

void TRecordingNotificationService::TState::Answer(DBusMessage* call) {
  TMessage reply(dbus_message_new_method_return(call));
  DBusMessageIter out;
  dbus_message_iter_init_append(reply.get(), &out);
  if (dbus_message_is_method_call(call, ServiceName, "GetCapabilities")) {
    DBusMessageIter list;
    dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "s", &list);
    for (const char* capability : {"actions", "body"}) dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &capability);
    dbus_message_iter_close_container(&out, &list);
  } else if (dbus_message_is_method_call(call, ServiceName, "Notify")) {
    TRecordedNotice notice;
    DBusMessageIter args, actions;
    dbus_message_iter_init(call, &args);
    notice.AppName = NextString(args);
    // Arguments are read by position, so the unused ones must still be stepped over.
    dbus_message_iter_next(&args);  // replaces_id
    dbus_message_iter_next(&args);  // app_icon
    notice.Summary = NextString(args);
    notice.Body = NextString(args);
    // NextString advances the iterator, so the loop has no step of its own; it ends at the end of
    // the array.
    for (dbus_message_iter_recurse(&args, &actions); dbus_message_iter_get_arg_type(&actions) == DBUS_TYPE_STRING;)
      notice.Actions.push_back(NextString(actions));
    {
      std::lock_guard lock(Mutex);
      // Ids count from 1 in order of arrival: the first notice gets 1, the second 2. Taking the
      // size and appending under one lock keeps them unique.
      notice.Id = static_cast<std::uint32_t>(Notices.size() + 1);
      Notices.push_back(notice);
    }
    const dbus_uint32_t id = notice.Id;
    dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &id);
  } else {
    reply.reset(dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not recorded by this test service"));
  }
  // This only queues the reply; the next read_write in Run puts it on the wire.
  dbus_connection_send(Connection.get(), reply.get(), nullptr);
}

void TRecordingNotificationService::TState::Run() {
  while (!Stopping) {
    std::vector<std::pair<std::uint32_t, std::string>> clicks;
    {
      std::lock_guard lock(Mutex);
      // Taking the whole queue at once frees the lock before any bus traffic, so InvokeAction and
      // Notices do not wait for it.
      clicks.swap(PendingClicks);
    }
    for (const auto& [id, key] : clicks) SendActionInvoked(Connection.get(), id, key);
    // Waits at most 50 ms for traffic, which bounds how long a queued click or a stop request goes
    // unnoticed. It returns false once the bus has disconnected.
    if (!dbus_connection_read_write(Connection.get(), 50)) break;
    while (TMessage message{dbus_connection_pop_message(Connection.get())})
      if (dbus_message_get_type(message.get()) == DBUS_MESSAGE_TYPE_METHOD_CALL) Answer(message.get());
  }
}

TRecordingNotificationService::TRecordingNotificationService(const std::string& address)
    : FState(std::make_unique<TState>()) {
  FState->Connection = Connect(address);
  if (!FState->Connection) return;
  const int owned = dbus_bus_request_name(FState->Connection.get(), ServiceName, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
  EXPECT_EQ(owned, DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
  // The raw pointer stays valid because the destructor joins the thread before FState is freed.
  FState->Worker = std::thread([state = FState.get()] { state->Run(); });
}

TRecordingNotificationService::~TRecordingNotificationService() {
  FState->Stopping = true;
  // Without a connection no worker was started, and joining a thread that is not joinable would
  // throw.
  if (FState->Worker.joinable()) FState->Worker.join();
}

std::vector<TRecordedNotice> TRecordingNotificationService::Notices() const {
  std::lock_guard lock(FState->Mutex);
  return FState->Notices;
}

void TRecordingNotificationService::InvokeAction(std::uint32_t id, const std::string& key) {
  std::lock_guard lock(FState->Mutex);
  FState->PendingClicks.emplace_back(id, key);
}

void SendForeignActionInvoked(const std::string& address, std::uint32_t id, const std::string& key) {
  // A connection of its own gives the signal a different sender from the owner of the service
  // name.
  if (TConnection connection = Connect(address)) SendActionInvoked(connection.get(), id, key);
}

}  // namespace lanqi::test
