// The child of a TProgramPipe on Windows.
#include <windows.h>

#include <optional>
#include <stop_token>
#include <thread>

#include "core/work_stop.h"
#include "platform/child_spawn_win.h"
#include "platform/program_pipe_child.h"

namespace lanqi {

namespace {

// Holds a plain pointer, so the job must stay in place for as long as the callback is registered.
struct TTerminateJob {
  TCommandJob* Job;
  void operator()() const { Job->Terminate(); }
};

// A pipe whose one end the child inherits; the other stays this process's alone.
bool MakePipe(THandle& ours, THandle& childs, bool childReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readHandle = nullptr, writeHandle = nullptr;
  if (!CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) return false;
  THandle readEnd(readHandle), writeEnd(writeHandle);
  // A child that reads gets the read end, and this process keeps the write end; otherwise the
  // other way round.
  ours = std::move(childReads ? writeEnd : readEnd);
  childs = std::move(childReads ? readEnd : writeEnd);
  // Both ends were created inheritable. If ours stayed so, a child could hold the write end of its
  // own input and never see that input end.
  return SetHandleInformation(ours.Get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

// Fields are destroyed from last to first, so StopCallback goes before the Job it points to.
struct TProgramPipe::TChild::TState {
  THandle Input, Output, Error;
  THandle Process;
  TCommandJob Job;
  bool Waited = false;
  std::string ErrorText;
  std::thread ErrorReader;
  std::optional<std::stop_callback<TTerminateJob>> StopCallback;
};

TProgramPipe::TChild::TChild(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder)
    : F(std::make_unique<TState>()) {
  const std::string path = ResolveProgram(program);
  // These close when the constructor returns. Copies of the child's write ends left open here
  // would keep Output and Error from ever reporting their end.
  THandle childInput, childOutput, childError;
  if (path.empty() || !MakePipe(F->Input, childInput, true) || !MakePipe(F->Output, childOutput, false) ||
      !MakePipe(F->Error, childError, false))
    return;
  F->Process = StartChild(path, arguments, folder, childInput.Get(), childOutput.Get(), childError.Get(), F->Job);
  if (!F->Process.IsOpen()) return;
  // If a stop was already requested, the callback runs right here, so a stop that came during the
  // start is not missed.
  F->StopCallback.emplace(CurrentStopToken(), TTerminateJob{&F->Job});
  // Read apart, so that a program that writes much there never blocks on it.
  F->ErrorReader = std::thread([state = F.get()] {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(state->Error.Get(), buffer, sizeof buffer, &count, nullptr) && count > 0)
      state->ErrorText.append(buffer, count);
  });
}

TProgramPipe::TChild::~TChild() {
  if (F->Process.IsOpen() && !F->Waited) {
    // Killing first closes the child's pipe ends, so the reads in Wait can finish. Wait also joins
    // ErrorReader, which uses the state and must end before it is freed.
    F->Job.Terminate();
    Wait();
  }
}

bool TProgramPipe::TChild::Started() const { return F->Process.IsOpen(); }

bool TProgramPipe::TChild::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // Caps each write at 1 MiB, so the size fits a DWORD; 2.5 MiB takes at least three rounds.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!F->Input.IsOpen() || !WriteFile(F->Input.Get(), bytes.data(), size, &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::size_t TProgramPipe::TChild::ReadSome(char* data, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
  // ReadFile fails with a broken pipe once the last write end is closed, so the normal end of
  // output also arrives here as 0.
  if (!ReadFile(F->Output.Get(), data, wanted, &count, nullptr)) return 0;
  return count;
}

void TProgramPipe::TChild::CloseInput() { F->Input.Close(); }

TProcessResult TProgramPipe::TChild::Wait() {
  TProcessResult result;
  if (!F->Process.IsOpen()) return result;
  result.Started = true;
  CloseInput();
  char rest[4096];
  // A program blocked on a full output pipe would never end, so the rest is read and dropped
  // before the wait.
  while (ReadSome(rest, sizeof rest) > 0) {
  }
  WaitForSingleObject(F->Process.Get(), INFINITE);
  F->Waited = true;
  // Waits for a callback running on another thread, so no termination is under way afterwards.
  F->StopCallback.reset();
  // After the join nothing appends to ErrorText, so it can be read without a lock.
  if (F->ErrorReader.joinable()) F->ErrorReader.join();
  DWORD exitCode = 0;
  if (GetExitCodeProcess(F->Process.Get(), &exitCode)) {
    result.Exited = true;
    result.ExitCode = static_cast<int>(exitCode);
  }
  return result;
}

const std::string& TProgramPipe::TChild::ErrorOutput() const { return F->ErrorText; }

}  // namespace lanqi
