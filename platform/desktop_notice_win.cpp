// Desktop notifications on Windows: a balloon of the notification area. An icon of the program
// stays there with the last notice as its tip until the user clicks the balloon or the icon; a
// thread of the notifier owns the hidden window that receives those clicks.
#include "platform/desktop_notice.h"

#include <windows.h>
#include <shellapi.h>

#include <future>
#include <thread>

#include "platform/win_text.h"

namespace lanqi {

namespace {

constexpr UINT IconMessage = WM_APP + 1;
constexpr UINT ShowMessage = WM_APP + 2;
constexpr UINT IconId = 1;
constexpr const wchar_t* WindowClassName = L"LanqiDesktopNotifier";

// The first characters of text that fit into a field of size characters (with its end mark),
// never splitting a surrogate pair.
template <std::size_t size>
void CopyField(wchar_t (&field)[size], const std::string& text) {
  std::wstring wide = Wide(text);
  if (wide.size() >= size) {
    std::size_t keep = size - 2;
    if (keep > 0 && IS_HIGH_SURROGATE(wide[keep - 1])) --keep;
    wide = wide.substr(0, keep) + L"…";
  }
  lstrcpynW(field, wide.c_str(), static_cast<int>(size));
}

}  // namespace

struct TDesktopNotifier::TState {
  std::string AppName;
  std::function<void()> OnAction;
  std::thread Worker;
  HWND Window = nullptr;  // set by the worker before Ready
  std::promise<void> Ready;
  bool IconShown = false;  // worker thread only
  bool OfferAction = false;

  void Run();
  NOTIFYICONDATAW IconData() const;
  std::string ShowOnWorker(const TDesktopNotice& notice);
  void RemoveIcon();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

NOTIFYICONDATAW TDesktopNotifier::TState::IconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = Window;
  data.uID = IconId;
  return data;
}

std::string TDesktopNotifier::TState::ShowOnWorker(const TDesktopNotice& notice) {
  NOTIFYICONDATAW data = IconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  data.uCallbackMessage = IconMessage;
  data.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WARNING));
  CopyField(data.szTip, AppName + "：" + notice.Title);
  CopyField(data.szInfoTitle, notice.Title);
  CopyField(data.szInfo, notice.ActionText.empty() ? notice.Body : notice.Body + "\n点击这里" + notice.ActionText);
  data.dwInfoFlags = NIIF_WARNING;
  OfferAction = !notice.ActionText.empty();
  if (!Shell_NotifyIconW(IconShown ? NIM_MODIFY : NIM_ADD, &data)) {
    IconShown = false;
    return "无法在通知区域显示提醒";
  }
  IconShown = true;
  return "";
}

void TDesktopNotifier::TState::RemoveIcon() {
  if (!IconShown) return;
  NOTIFYICONDATAW data = IconData();
  Shell_NotifyIconW(NIM_DELETE, &data);
  IconShown = false;
}

LRESULT CALLBACK TDesktopNotifier::TState::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<TState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state && message == ShowMessage) {
    const auto* notice = reinterpret_cast<const TDesktopNotice*>(wParam);
    auto* result = reinterpret_cast<std::promise<std::string>*>(lParam);
    result->set_value(state->ShowOnWorker(*notice));
    return 0;
  }
  if (state && message == IconMessage) {
    switch (LOWORD(lParam)) {
      case NIN_BALLOONUSERCLICK:
      case WM_LBUTTONUP:
        state->RemoveIcon();
        if (state->OfferAction && state->OnAction) state->OnAction();
        break;
      default:
        break;
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TDesktopNotifier::TState::Run() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &TState::WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = WindowClassName;
  RegisterClassW(&windowClass);  // a second notifier finds it registered
  Window = CreateWindowExW(0, WindowClassName, Wide(AppName).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
  if (Window) SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  Ready.set_value();
  if (!Window) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  RemoveIcon();
  DestroyWindow(Window);
}

TDesktopNotifier::TDesktopNotifier(std::string appName, std::function<void()> onAction)
    : FState(std::make_unique<TState>()) {
  FState->AppName = std::move(appName);
  FState->OnAction = std::move(onAction);
  std::future<void> ready = FState->Ready.get_future();
  FState->Worker = std::thread([state = FState.get()] { state->Run(); });
  ready.wait();
}

TDesktopNotifier::~TDesktopNotifier() {
  if (FState->Window) PostMessageW(FState->Window, WM_QUIT, 0, 0);
  FState->Worker.join();
}

bool TDesktopNotifier::Show(const TDesktopNotice& notice, std::string& whyNot) {
  if (!FState->Window) {
    whyNot = "无法创建接收通知区域消息的窗口";
    return false;
  }
  std::promise<std::string> result;
  // Sent, not posted: the notice and the promise live until the worker has answered.
  SendMessageW(FState->Window, ShowMessage, reinterpret_cast<WPARAM>(&notice), reinterpret_cast<LPARAM>(&result));
  whyNot = result.get_future().get();
  return whyNot.empty();
}

}  // namespace lanqi
