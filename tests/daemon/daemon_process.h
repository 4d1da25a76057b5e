// The real DeskGuard64 started by a test, with the test's environment, and stopped afterwards as
// the system stops it when the user logs off (SIGTERM on POSIX, WM_ENDSESSION on Windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/wait_until.h"

namespace lanqi::test {

class TDaemonProcess {
 public:
  // Starts the program with extra environment lines ("NAME=value") on top of this process's.
  explicit TDaemonProcess(const std::vector<std::string>& extraEnvironment = {});
  // Asks it to end and waits; a process that does not end is killed.
  ~TDaemonProcess();
  TDaemonProcess(const TDaemonProcess&) = delete;
  TDaemonProcess& operator=(const TDaemonProcess&) = delete;

  // Asks it to end and waits up to seconds; the exit status (-1 when it had to be killed).
  int Terminate(int seconds = 60);
  // Waits up to seconds for the program to end by itself; its exit status, or -1.
  int WaitForExit(int seconds);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi::test
