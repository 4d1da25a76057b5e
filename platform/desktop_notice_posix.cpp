// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus. One thread
// owns the bus connection: it sends the notifications it is handed and listens for the user's
// clicks on their actions.
#include "platform/desktop_notice.h"

#include <dbus/dbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace lanqi {

namespace {

constexpr const char* ServiceName = "org.freedesktop.Notifications";
constexpr const char* ServicePath = "/org/freedesktop/Notifications";
constexpr int CallTimeoutMilliseconds = 5000;
// Show gives up on an answer after this: the thread may be stuck in a call of its own.
constexpr auto ShowWaitLimit = std::chrono::milliseconds(2 * CallTimeoutMilliseconds + 1000);
// How often the thread looks for new notices while it listens on the bus.
constexpr int ListenSliceMilliseconds = 100;
constexpr const char* DefaultAction = "default";
constexpr const char* NamedAction = "open";
// Urgency "critical": the notification stays until the user closes it.
constexpr unsigned char CriticalUrgency = 2;

struct TMessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageUnref>;

struct TConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using TConnection = std::unique_ptr<DBusConnection, TConnectionClose>;

class TDBusError {
 public:
  TDBusError() { dbus_error_init(&FError); }
  ~TDBusError() { dbus_error_free(&FError); }
  TDBusError(const TDBusError&) = delete;
  TDBusError& operator=(const TDBusError&) = delete;
  DBusError* Get() { return &FError; }
  bool IsSet() const { return dbus_error_is_set(&FError); }
  std::string Text() const { return FError.message ? FError.message : ""; }

 private:
  DBusError FError;
};

// Whether the n bytes at text[i] are one whole character (no overlong form, no surrogate).
bool IsCharacter(const std::string& text, std::size_t i, std::size_t n) {
  if (i + n > text.size()) return false;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(k) & 0xC0) != 0x80) return false;
  if (n == 3) return !(byte(0) == 0xE0 && byte(1) < 0xA0) && !(byte(0) == 0xED && byte(1) >= 0xA0);
  if (n == 4) return !(byte(0) == 0xF0 && byte(1) < 0x90) && !(byte(0) == 0xF4 && byte(1) >= 0x90);
  return true;
}

// The bus refuses texts that are not UTF-8 (a file name in another encoding in a reason):
// each byte that does not begin a whole character becomes U+FFFD.
std::string ValidUtf8(const std::string& text) {
  std::string valid;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead >= 0x01 && lead < 0x80 ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (n > 0 && IsCharacter(text, i, n)) {
      valid.append(text, i, n);
      i += n;
    } else {
      valid += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return valid;
}

// The body as a service that reads markup shows it literally.
std::string EscapeMarkup(const std::string& text) {
  std::string escaped;
  for (const char c : text) switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  return escaped;
}

// The session bus's address: the session's variable, else the bus of the user's runtime folder.
// Never the bus library's own default, which may start a bus of its own for a daemon.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    std::error_code error;
    if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket;
  }
  return "";
}

void AppendString(DBusMessageIter& args, const std::string& text) {
  const std::string valid = ValidUtf8(text);
  const char* value = valid.c_str();
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &value);
}

}  // namespace

struct TDesktopNotifier::TState {
  struct TRequest {
    TDesktopNotice Notice;
    std::shared_ptr<std::promise<std::string>> WhyNot;  // empty text: shown
  };

  std::string AppName;
  std::function<void()> OnAction;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<TRequest> Requests;
  bool Stopping = false;
  std::thread Worker;

  // Owned by the worker thread.
  TConnection Connection;
  std::set<std::string> Capabilities;
  std::set<dbus_uint32_t> Shown;
  // The service's unique name on the bus: only its signals are the user's clicks.
  std::string ServiceOwner;

  void Run();
  std::string Connect();
  std::string Send(const TDesktopNotice& notice);
  void ReadCapabilities();
  static DBusHandlerResult Filter(DBusConnection*, DBusMessage* message, void* state);
};

std::string TDesktopNotifier::TState::Connect() {
  const std::string address = SessionBusAddress();
  if (address.empty()) return "这个会话没有D-Bus会话总线";
  TDBusError error;
  TConnection connection(dbus_connection_open_private(address.c_str(), error.Get()));
  if (!connection) return "无法连接D-Bus会话总线：" + error.Text();
  // A bus that goes away must not end the program with it.
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  if (!dbus_bus_register(connection.get(), error.Get())) return "无法连接D-Bus会话总线：" + error.Text();
  dbus_bus_add_match(connection.get(),
                     "type='signal',interface='org.freedesktop.Notifications',member='ActionInvoked'", error.Get());
  if (error.IsSet()) return "无法接收桌面通知的操作：" + error.Text();
  dbus_connection_add_filter(connection.get(), &TState::Filter, this, nullptr);
  Connection = std::move(connection);
  return "";
}

void TDesktopNotifier::TState::ReadCapabilities() {
  Capabilities.clear();
  TMessage call(dbus_message_new_method_call(ServiceName, ServicePath, ServiceName, "GetCapabilities"));
  TDBusError error;
  TMessage reply(dbus_connection_send_with_reply_and_block(Connection.get(), call.get(), CallTimeoutMilliseconds, error.Get()));
  DBusMessageIter args, list;
  if (!reply || !dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
    return;
  for (dbus_message_iter_recurse(&args, &list); dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING;
       dbus_message_iter_next(&list)) {
    const char* capability = nullptr;
    dbus_message_iter_get_basic(&list, &capability);
    Capabilities.insert(capability);
  }
}

std::string TDesktopNotifier::TState::Send(const TDesktopNotice& notice) {
  if (!Connection || !dbus_connection_get_is_connected(Connection.get())) {
    Connection.reset();
    if (std::string why = Connect(); !why.empty()) return why;
  }
  // Asked each time: the desktop's service may have started, or been replaced, after the daemon.
  ReadCapabilities();
  TMessage call(dbus_message_new_method_call(ServiceName, ServicePath, ServiceName, "Notify"));
  DBusMessageIter args, actions, hints, entry, variant;
  dbus_message_iter_init_append(call.get(), &args);
  AppendString(args, AppName);
  const dbus_uint32_t replacesNothing = 0;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replacesNothing);
  AppendString(args, "dialog-warning");
  AppendString(args, notice.Title);
  AppendString(args, Capabilities.count("body-markup") ? EscapeMarkup(notice.Body) : notice.Body);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
  if (!notice.ActionText.empty() && Capabilities.count("actions"))
    for (const char* key : {DefaultAction, NamedAction}) {
      AppendString(actions, key);
      AppendString(actions, notice.ActionText);
    }
  dbus_message_iter_close_container(&args, &actions);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
  dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  AppendString(entry, "urgency");
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "y", &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BYTE, &CriticalUrgency);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&hints, &entry);
  dbus_message_iter_close_container(&args, &hints);
  const dbus_int32_t neverExpires = 0;
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &neverExpires);

  TDBusError error;
  TMessage reply(dbus_connection_send_with_reply_and_block(Connection.get(), call.get(), CallTimeoutMilliseconds, error.Get()));
  if (!reply) return "桌面通知服务没有显示通知：" + error.Text();
  dbus_uint32_t id = 0;
  if (dbus_message_get_args(reply.get(), error.Get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) Shown.insert(id);
  if (const char* sender = dbus_message_get_sender(reply.get())) ServiceOwner = sender;
  return "";
}

DBusHandlerResult TDesktopNotifier::TState::Filter(DBusConnection*, DBusMessage* message, void* data) {
  auto& state = *static_cast<TState*>(data);
  const char* sender = dbus_message_get_sender(message);
  if (dbus_message_is_signal(message, ServiceName, "ActionInvoked") && sender && sender == state.ServiceOwner) {
    dbus_uint32_t id = 0;
    const char* key = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
        state.Shown.count(id) && state.OnAction)
      state.OnAction();
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void TDesktopNotifier::TState::Run() {
  for (;;) {
    std::deque<TRequest> requests;
    {
      std::unique_lock lock(Mutex);
      if (!Connection) Changed.wait(lock, [&] { return Stopping || !Requests.empty(); });
      if (Stopping) break;
      requests.swap(Requests);
    }
    for (TRequest& request : requests) request.WhyNot->set_value(Send(request.Notice));
    if (Connection && !dbus_connection_read_write_dispatch(Connection.get(), ListenSliceMilliseconds))
      Connection.reset();  // the bus went away; the next notice connects again
  }
  std::lock_guard lock(Mutex);
  for (TRequest& request : Requests) request.WhyNot->set_value("程序正在退出");
}

TDesktopNotifier::TDesktopNotifier(std::string appName, std::function<void()> onAction)
    : FState(std::make_unique<TState>()) {
  FState->AppName = std::move(appName);
  FState->OnAction = std::move(onAction);
}

TDesktopNotifier::~TDesktopNotifier() {
  {
    std::lock_guard lock(FState->Mutex);
    FState->Stopping = true;
  }
  FState->Changed.notify_all();
  if (FState->Worker.joinable()) FState->Worker.join();
}

bool TDesktopNotifier::Show(const TDesktopNotice& notice, std::string& whyNot) {
  auto result = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answer = result->get_future();
  {
    std::lock_guard lock(FState->Mutex);
    if (!FState->Worker.joinable()) FState->Worker = std::thread([state = FState.get()] { state->Run(); });
    FState->Requests.push_back({notice, result});
  }
  FState->Changed.notify_all();
  if (answer.wait_for(ShowWaitLimit) != std::future_status::ready) {
    whyNot = "桌面通知服务没有应答";
    return false;
  }
  whyNot = answer.get();
  return whyNot.empty();
}

}  // namespace lanqi
