/*
 * Runs the daemon as a child process through fork and execve, and ends it with SIGTERM, then
 * SIGKILL if it stays. Pid is the shared state: positive while the child has not been reaped,
 * otherwise -1, which makes later calls return at once.
 */
#include "tests/daemon/daemon_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace lanqi::test {

struct TDaemonProcess::TState {
  pid_t Pid = -1;
};

TDaemonProcess::TDaemonProcess(const std::vector<std::string>& extraEnvironment) : FState(std::make_unique<TState>()) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> pointers;
  // Pointers are taken only once the list is complete, since a growing vector would move its
  // strings.
  for (auto& line : environment) pointers.push_back(line.data());
  pointers.push_back(nullptr);
  FState->Pid = fork();
  if (FState->Pid == 0) {
    char program[] = DESKGUARD_PROGRAM;
    char* arguments[] = {program, nullptr};
    execve(program, arguments, pointers.data());
    // Reached only if execve fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
}

TDaemonProcess::~TDaemonProcess() {
  if (FState->Pid > 0) Terminate(60);
}

int TDaemonProcess::WaitForExit(int seconds) {
  pid_t& pid = FState->Pid;
  if (pid <= 0) return -1;
  int status = 0;
  for (int i = 0; i < seconds * 10; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

int TDaemonProcess::Terminate(int seconds) {
  pid_t& pid = FState->Pid;
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  const int status = WaitForExit(seconds);
  // Still positive means that the wait ran out, so status is already -1.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  return status;
}

}  // namespace lanqi::test
