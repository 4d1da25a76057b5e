// The message transport on Windows: a receiver is a hidden top-level window of the class
// MsgWindowClassName titled with its server ID; a message is one WM_COPYDATA sent to it.
#include "platform/ipc.h"

#include <windows.h>

#include <atomic>

#include "core/app_errors.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

// Travels in dwData of the WM_COPYDATA and becomes the Type of the queued message, where 1 stands
// for text.
constexpr ULONG_PTR TextMessageType = 1;
constexpr UINT_PTR WaitTimerId = 1;
// A receiver takes a message the next time its thread waits; a sender gives up after this.
constexpr UINT AnswerWaitMilliseconds = 30000;

// Both are atomic because the system calls the console handler on a thread of its own while the
// receiver's thread reads them. Nothing here sets the flag back to false.
std::atomic<bool> TerminationFlag = false;
std::atomic<HWND> TerminationWindow = nullptr;

// Converted once, on first use; the reference and its c_str() stay valid afterwards, so window
// calls can take the pointer directly.
const std::wstring& ClassName() {
  static const std::wstring name = Wide(MsgWindowClassName);
  return name;
}

HWND FindReceiver(const std::string& serverId) { return FindWindowW(ClassName().c_str(), Wide(serverId).c_str()); }

// The flag is set before the post. A wait that has already checked the flag is ended by the
// WM_USER, and one that checks later sees the flag and does not block; the other way round, the
// WM_USER could be dropped before the flag is up.
void RequestTermination() {
  TerminationFlag = true;
  if (HWND window = TerminationWindow.load()) PostMessageW(window, WM_USER, 0, 0);
}

// TRUE marks the event as handled: after Ctrl+C the default handler does not end the process, and
// the owner can finish by itself once TerminationRequested tells it.
BOOL WINAPI OnConsoleControl(DWORD) {
  RequestTermination();
  return TRUE;
}

}  // namespace

struct TIpcReceiver::TState {
  std::atomic<HWND> Window = nullptr;  // Wake reads it from other threads
  bool StoreFailed = false;  // raised at the next wait

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// Runs on the thread that created the window, while that thread handles its messages, so FQueue
// needs no lock here. What the WM_COPYDATA case returns reaches the sender as `stored`: 1 for a
// queued message, 0 for a refused one.
LRESULT CALLBACK TIpcReceiver::TState::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until Activate has set it, which happens after CreateWindowExW has already sent the
  // window its first messages.
  auto* receiver = reinterpret_cast<TIpcReceiver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COPYDATA: {
      // Wakes a wait for messages first; the wait drops the WM_USER.
      PostMessageW(window, WM_USER, 0, 0);
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!receiver || !data) return 0;
      try {
        // The bytes are copied because the sender's memory may be read only until this call
        // returns. The length comes from cbData, so null characters inside the text survive.
        receiver->FQueue.Push({static_cast<std::uint32_t>(data->dwData),
                               std::string(static_cast<const char*>(data->lpData), data->cbData)});
        return 1;
      } catch (const std::exception&) {
        // An exception must not pass through the system code that called this procedure, so it is
        // noted here and WaitForMessage throws in its place.
        receiver->FState->StoreFailed = true;
        return 0;
      }
    }
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // wParam is zero when the session stays after all, for instance because another program
      // objected; then nothing is requested.
      if (wParam) RequestTermination();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool IsReceiverRunning(const std::string& serverId) { return FindReceiver(serverId) != nullptr; }

TIpcReceiver::TIpcReceiver(std::string serverId) : FServerId(std::move(serverId)), FState(std::make_unique<TState>()) {}

TIpcReceiver::~TIpcReceiver() { Deactivate(); }

bool TIpcReceiver::Active() const { return FState->Window != nullptr; }

// The window belongs to the calling thread: WaitForMessage and Deactivate must run on that same
// thread, since only it can take the window's messages or destroy it.
void TIpcReceiver::Activate() {
  if (Active()) return;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // The class lasts for the whole process, so a second receiver or a new activation finds it
  // registered; registering it again would fail.
  if (!GetClassInfoExW(instance, ClassName().c_str(), &existing)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = TState::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = ClassName().c_str();
    if (!RegisterClassExW(&windowClass)) throw EAppError(EndpointClassFailure);
  }
  // One receiver a name: a second one would never be found.
  if (IsReceiverRunning(FServerId)) throw EAppError(EndpointCreateFailure(FServerId));
  // Without a parent and never shown, it is still a top-level window: FindWindowW finds it and the
  // session-end messages reach it, neither of which holds for a message-only window.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, ClassName().c_str(), Wide(FServerId).c_str(), WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, instance, nullptr);
  if (!window) throw EAppError(EndpointCreateFailure(FServerId));
  // The window keeps this bare pointer, so the receiver must stay at its address until Deactivate.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  FState->Window = window;
}

void TIpcReceiver::Deactivate() {
  if (!Active()) return;
  // Cleared before the window goes, so that a Wake starting from now on finds no window to post
  // to.
  const HWND window = FState->Window.exchange(nullptr);
  if (TerminationWindow.load() == window) TerminationWindow = nullptr;
  DestroyWindow(window);
}

// Returns true when a message is queued; false after the time has run out, a Wake or a termination
// request. With zero or fewer milliseconds it only takes what is already there. A text arriving
// during the wait is stored by WindowProc inside GetMessageW, and the WM_USER posted there makes
// GetMessageW return.
bool TIpcReceiver::WaitForMessage(int milliseconds) {
  if (!Active()) Activate();
  const HWND window = FState->Window;
  // Only this window's messages: whatever else the thread owns waits.
  const auto dispatchPending = [window] {
    MSG message;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
      if (message.message != WM_USER) DispatchMessageW(&message);
  };
  dispatchPending();
  if (FQueue.Empty() && milliseconds > 0 && !TerminationFlag) {
    SetTimer(window, WaitTimerId, static_cast<UINT>(milliseconds), nullptr);
    MSG message;
    // Waits for one message, not for the full time: whichever comes first, even one of no interest
    // to the owner, ends the wait, so a false result may come early.
    if (GetMessageW(&message, window, 0, 0) > 0 && message.message != WM_USER && message.message != WM_TIMER)
      DispatchMessageW(&message);
    // KillTimer leaves a WM_TIMER that is already queued; the dispatch after it clears that one
    // and spare WM_USERs, which would otherwise cut the next wait short.
    KillTimer(window, WaitTimerId);
    dispatchPending();
  }
  if (FState->StoreFailed) {
    // Reset before the throw, so one failure is reported once and the next wait works again;
    // messages stored earlier remain in the queue.
    FState->StoreFailed = false;
    throw EAppError("Failed to store a message of " + FServerId);
  }
  return !FQueue.Empty();
}

std::string TIpcReceiver::ReadText() { return FQueue.PopText(); }

void TIpcReceiver::Wake() {
  if (HWND window = FState->Window) PostMessageW(window, WM_USER, 0, 0);
}

// Takes the window as it is now, so call it after Activate; earlier, a termination request would
// set the flag but wake no wait.
void TIpcReceiver::WakeOnTermination() {
  TerminationWindow = FState->Window.load();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool TIpcReceiver::TerminationRequested() { return TerminationFlag; }

struct TIpcSender::TState {
  HWND Receiver = nullptr;
};

TIpcSender::TIpcSender(std::string serverId) : FServerId(std::move(serverId)), FState(std::make_unique<TState>()) {}

TIpcSender::~TIpcSender() = default;

// Tells that a window was found, not that it still exists; a receiver gone since then shows as a
// false result of SendText.
bool TIpcSender::Active() const { return FState->Receiver != nullptr; }

void TIpcSender::Activate() {
  if (Active()) return;
  FState->Receiver = FindReceiver(FServerId);
  if (!Active()) throw EAppError(ReceiverInactive(FServerId));
}

void TIpcSender::Deactivate() { FState->Receiver = nullptr; }

// Blocks until the receiver's WindowProc has answered or the time is up, so the text is lent
// without a copy and the const_cast only satisfies the field's type. False covers a timeout, a
// vanished window and a message the receiver could not store.
bool TIpcSender::SendText(const std::string& text) {
  if (!Active()) Activate();
  COPYDATASTRUCT data{};
  data.dwData = TextMessageType;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = const_cast<char*>(text.data());
  // Messages sent to this thread meanwhile (a reply) are still delivered while it waits.
  DWORD_PTR stored = 0;
  if (!SendMessageTimeoutW(FState->Receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                           AnswerWaitMilliseconds, &stored))
    return false;
  return stored == 1;
}

}  // namespace lanqi
