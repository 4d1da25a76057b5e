/*
 * Starts the daemon program as a child process and collects its exit status. FPid is the shared
 * state: it is positive while the child has not been reaped, and -1 afterwards, which turns later
 * calls and the destructor into no-ops.
 */
#include "tests/daemon/daemon_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace lanqi::test {

TDaemonProcess::TDaemonProcess(const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> pointers;
  // These point into the strings above, so the list must not change from here until execve.
  for (auto& line : environment) pointers.push_back(line.data());
  pointers.push_back(nullptr);
  FPid = fork();
  if (FPid == 0) {
    char program[] = DESKGUARD_PROGRAM;
    char* arguments[] = {program, nullptr};
    execve(program, arguments, pointers.data());
    // Reached only if execve failed; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
}

TDaemonProcess::~TDaemonProcess() {
  if (FPid > 0) Terminate(60);
}

int TDaemonProcess::WaitForExit(int seconds) {
  if (FPid <= 0) return -1;
  int status = 0;
  for (int i = 0; i < seconds * 10; ++i) {
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

int TDaemonProcess::Terminate(int seconds) {
  if (FPid <= 0) return -1;
  kill(FPid, SIGTERM);
  const int status = WaitForExit(seconds);
  // Still positive means the wait ran out, so the child is killed and then reaped, leaving no
  // zombie.
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
  return status;
}

}  // namespace lanqi::test
