// The child of a TProgramPipe on POSIX systems. Its input is one end of a socket pair rather
// than a pipe, so that writing to a program that has ended fails instead of raising SIGPIPE in
// this process.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/work_stop.h"
#include "platform/child_spawn_posix.h"
#include "platform/posix_fd.h"
#include "platform/program_pipe_child.h"

namespace lanqi {

namespace {

struct TKillGroup {
  pid_t Group;
  void operator()() const { kill(-Group, SIGKILL); }
};

}  // namespace

struct TProgramPipe::TChild::TState {
  TFd Input, Output, Error;
  pid_t Child = -1;
  bool Waited = false;
  std::string ErrorText;
  std::thread ErrorReader;
  std::optional<TGroupWatcher> Watcher;
  std::optional<std::stop_callback<TKillGroup>> StopCallback;
};

TProgramPipe::TChild::TChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder)
    : F(std::make_unique<TState>()) {
  const std::string path = ResolveProgram(program);
  int input[2], output[2], error[2];
  if (path.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return;
  TFd childInput(input[1]);
  F->Input.Reset(input[0]);
  if (pipe2(output, O_CLOEXEC) != 0) return;
  TFd childOutput(output[1]);
  F->Output.Reset(output[0]);
  if (pipe2(error, O_CLOEXEC) != 0) return;
  TFd childError(error[1]);
  F->Error.Reset(error[0]);
  // The program sees the end of its input only when this process closes its end.
  shutdown(F->Input.Get(), SHUT_RD);
  F->Child = SpawnChild(path, arguments, folder, {childInput.Get(), childOutput.Get(), childError.Get()});
  if (F->Child < 0) return;
  F->Watcher.emplace(F->Child);
  F->StopCallback.emplace(CurrentStopToken(), TKillGroup{F->Child});
  // Read apart, so that a program that writes much there never blocks on it.
  F->ErrorReader = std::thread([state = F.get()] {
    char buffer[4096];
    for (ssize_t count; (count = read(state->Error.Get(), buffer, sizeof buffer)) != 0;) {
      if (count > 0) state->ErrorText.append(buffer, static_cast<std::size_t>(count));
      else if (errno != EINTR) break;
    }
  });
}

TProgramPipe::TChild::~TChild() {
  if (F->Child >= 0 && !F->Waited) {
    kill(-F->Child, SIGKILL);
    Wait();
  }
}

bool TProgramPipe::TChild::Started() const { return F->Child >= 0; }

bool TProgramPipe::TChild::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = send(F->Input.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

std::size_t TProgramPipe::TChild::ReadSome(char* data, std::size_t size) {
  for (;;) {
    const ssize_t count = read(F->Output.Get(), data, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return 0;
  }
}

void TProgramPipe::TChild::CloseInput() { F->Input.Close(); }

TProcessResult TProgramPipe::TChild::Wait() {
  TProcessResult result;
  if (F->Child < 0) return result;
  result.Started = true;
  CloseInput();
  char rest[4096];
  while (ReadSome(rest, sizeof rest) > 0) {
  }
  int status = 0;
  while (waitpid(F->Child, &status, 0) < 0 && errno == EINTR) {
  }
  F->Waited = true;
  F->StopCallback.reset();
  F->Watcher->Release();
  if (F->ErrorReader.joinable()) F->ErrorReader.join();
  if (WIFEXITED(status)) {
    result.Exited = true;
    result.ExitCode = WEXITSTATUS(status);
  }
  return result;
}

const std::string& TProgramPipe::TChild::ErrorOutput() const { return F->ErrorText; }

}  // namespace lanqi
