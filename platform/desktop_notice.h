// Notifications on the user's desktop from a program without windows: shown by the desktop's
// notification service (the session D-Bus's org.freedesktop.Notifications on Linux, a balloon of
// the notification area on Windows), with one action the user can click.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lanqi {

struct TDesktopNotice {
  std::string Title;
  std::string Body;
  // The label of the action button; the notification offers none when empty.
  std::string ActionText;
};

class TDesktopNotifier {
 public:
  // appName names the program to the desktop. onAction runs, on a thread of the notifier, when
  // the user clicks a notification's action (or the notification itself).
  TDesktopNotifier(std::string appName, std::function<void()> onAction);
  ~TDesktopNotifier();
  TDesktopNotifier(const TDesktopNotifier&) = delete;
  TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

  // Shows the notice; false with the reason in whyNot when the desktop cannot show it (no
  // session bus, no notification service, no notification area). Never waits long.
  bool Show(const TDesktopNotice& notice, std::string& whyNot);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi
