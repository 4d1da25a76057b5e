#include "tests/daemon/daemon_process.h"

#include <windows.h>

#include <stdexcept>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi::test {

struct TDaemonProcess::TState {
  THandle Process;
  DWORD Id = 0;
};

namespace {

// This process's environment block with the extra lines after it.
std::wstring EnvironmentBlock(const std::vector<std::string>& extraEnvironment) {
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& line : extraEnvironment) block.append(Wide(line)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

BOOL CALLBACK AnnounceToWindowOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId)) SendNotifyMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  return TRUE;
}

// Log-off as Windows announces it: WM_ENDSESSION to each top-level window of the process, taken
// whenever its thread next looks at its messages (a backup that runs goes on meanwhile).
void AnnounceEndOfSession(DWORD processId) { EnumWindows(AnnounceToWindowOf, static_cast<LPARAM>(processId)); }

}  // namespace

TDaemonProcess::TDaemonProcess(const std::vector<std::string>& extraEnvironment) : FState(std::make_unique<TState>()) {
  std::wstring program = Wide(DESKGUARD_PROGRAM);
  std::wstring commandLine = L"\"" + program + L"\"";
  std::wstring environment = EnvironmentBlock(extraEnvironment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &info))
    throw std::runtime_error("cannot start " DESKGUARD_PROGRAM);
  CloseHandle(info.hThread);
  FState->Process = THandle(info.hProcess);
  FState->Id = info.dwProcessId;
}

TDaemonProcess::~TDaemonProcess() {
  if (FState->Process.IsOpen()) Terminate(60);
}

int TDaemonProcess::WaitForExit(int seconds) {
  if (!FState->Process.IsOpen()) return -1;
  if (WaitForSingleObject(FState->Process.Get(), static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(FState->Process.Get(), &code);
  FState->Process.Close();
  return static_cast<int>(code);
}

int TDaemonProcess::Terminate(int seconds) {
  if (!FState->Process.IsOpen()) return -1;
  // Again each second: the daemon may not have made its windows yet.
  for (int second = 0; second < seconds; ++second) {
    AnnounceEndOfSession(FState->Id);
    const int status = WaitForExit(1);
    if (!FState->Process.IsOpen()) return status;
  }
  TerminateProcess(FState->Process.Get(), 1);
  WaitForSingleObject(FState->Process.Get(), INFINITE);
  FState->Process.Close();
  return -1;
}

}  // namespace lanqi::test
