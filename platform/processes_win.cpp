// Processes and programs on Windows.
#include "platform/processes.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "core/app_errors.h"
#include "core/command_line.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "core/work_stop.h"
#include "platform/machine.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// The folders of this process's PATH.
std::vector<std::string> PathFolders() { return SplitNonEmpty(EnvValue("PATH"), PathListDelim); }

std::string FindInFolders(const std::string& name) {
  for (const auto& folder : PathFolders()) {
    const fs::path candidate = PathFromUtf8(folder) / PathFromUtf8(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return PathToUtf8(candidate);
  }
  return "";
}

std::string ResolveProgram(const std::string& program) {
  return program.find_first_of("\\/") == std::string::npos ? FindProgramInPath(program) : program;
}

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = QuoteWindowsArgument(program);
  for (const auto& argument : arguments) line += " " + QuoteWindowsArgument(argument);
  return Wide(line);
}

// An inheritable handle of the null device, for the streams a child must not use.
THandle NullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return THandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
}

// The list of handles a child may inherit: exactly the ones named, whatever else is inheritable.
class TInheritList {
 public:
  explicit TInheritList(std::vector<HANDLE> handles) : FHandles(std::move(handles)) {
    std::sort(FHandles.begin(), FHandles.end());
    FHandles.erase(std::unique(FHandles.begin(), FHandles.end()), FHandles.end());
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    FBuffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data());
    FReady = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
             UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, FHandles.data(),
                                       FHandles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~TInheritList() {
    if (!FBuffer.empty()) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data()));
  }
  TInheritList(const TInheritList&) = delete;
  TInheritList& operator=(const TInheritList&) = delete;
  bool Ready() const { return FReady; }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data()); }

 private:
  std::vector<HANDLE> FHandles;
  std::vector<char> FBuffer;
  bool FReady = false;
};

// A command and every process it starts go when this process ends before the command does: they
// run in a job that is killed when its last handle, ours, closes. A command that ended leaves
// what it started running, as it would without us.
class TCommandJob {
 public:
  TCommandJob() : FJob(CreateJobObjectW(nullptr, nullptr)) { SetKillOnClose(true); }
  ~TCommandJob() { SetKillOnClose(false); }
  TCommandJob(const TCommandJob&) = delete;
  TCommandJob& operator=(const TCommandJob&) = delete;
  void Take(HANDLE process) {
    if (FJob.IsOpen()) AssignProcessToJobObject(FJob.Get(), process);
  }
  void Terminate() {
    if (FJob.IsOpen()) TerminateJobObject(FJob.Get(), 1);
  }

 private:
  void SetKillOnClose(bool kill) {
    if (!FJob.IsOpen()) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = kill ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    SetInformationJobObject(FJob.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  THandle FJob;
};

// Every process of the system, one snapshot.
template <typename Visit>
void ForEachProcess(Visit visit) {
  THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsOpen()) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
    if (visit(entry)) return;
}

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (size == 0) return path;
  if (size >= full.size()) {
    full.resize(size);
    GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  }
  full.resize(wcsnlen(full.c_str(), full.size()));
  return full;
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> texts;
  for (int i = 0; arguments && i < count; ++i) texts.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  return texts;
}

void UseParentConsole() {
  const auto redirected = [](DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool output = redirected(STD_OUTPUT_HANDLE), error = redirected(STD_ERROR_HANDLE);
  if ((output && error) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  // Only what is not redirected goes to the console; the C library's streams follow.
  if (!output) std::freopen("CONOUT$", "w", stdout);
  if (!error) std::freopen("CONOUT$", "w", stderr);
}

std::string FindProgramInPath(const std::string& name) {
  const std::string bare = TrimBlanksAndControls(name);
  if (bare.empty()) return "";
  std::string found = FindInFolders(bare);
  if (found.empty() && !PathFromUtf8(bare).has_extension()) found = FindInFolders(bare + ".exe");
  return found;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

long ParentProcessId() {
  const DWORD self = GetCurrentProcessId();
  long parent = 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    if (entry.th32ProcessID != self) return false;
    parent = static_cast<long>(entry.th32ParentProcessID);
    return true;
  });
  return parent;
}

long ProcessRunningProgram(const std::string& path) {
  const std::wstring program = FullPath(Wide(path));
  long found = 0;
  ForEachProcess([&](const PROCESSENTRY32W& entry) {
    THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process.IsOpen()) return false;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, image.data(), &size)) return false;
    image.resize(size);
    if (CompareStringOrdinal(image.c_str(), -1, program.c_str(), -1, TRUE) != CSTR_EQUAL) return false;
    found = static_cast<long>(entry.th32ProcessID);
    return true;
  });
  return found;
}

bool IsProcessRunning(long processId) {
  if (processId <= 0) return false;
  THandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
  // A process of another user cannot be opened, but it runs.
  if (!process.IsOpen()) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder, TStandardError standardError, std::string& output) {
  TProcessResult result;
  const std::string path = ResolveProgram(program);
  if (path.empty()) return result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readHandle = nullptr, writeHandle = nullptr;
  if (!CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) return result;
  THandle readEnd(readHandle), writeEnd(writeHandle);
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  THandle input = NullDevice(GENERIC_READ);
  THandle discard = standardError == TStandardError::Discard ? NullDevice(GENERIC_WRITE) : THandle();
  const HANDLE errorStream = discard.IsOpen() ? discard.Get() : writeEnd.Get();
  TInheritList inherit({input.Get(), writeEnd.Get(), errorStream});
  if (!input.IsOpen() || !inherit.Ready()) return result;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = errorStream;
  startup.lpAttributeList = inherit.Get();
  std::wstring commandLine = CommandLine(path, arguments);
  const std::wstring workingFolder = Wide(folder);
  PROCESS_INFORMATION started{};
  TCommandJob job;
  if (!CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      folder.empty() ? nullptr : workingFolder.c_str(), &startup.StartupInfo, &started))
    return result;
  THandle process(started.hProcess), thread(started.hThread);
  job.Take(process.Get());
  ResumeThread(thread.Get());
  result.Started = true;
  writeEnd.Close();
  discard.Close();
  input.Close();

  {
    // Stopped work ends every process of the command, and with them their ends of the pipe.
    const std::stop_callback stop(CurrentStopToken(), [&job] { job.Terminate(); });
    // Read while the child runs, so a full pipe never blocks it.
    std::array<char, 65536> buffer;
    DWORD count = 0;
    while (ReadFile(readEnd.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr) && count > 0)
      output.append(buffer.data(), count);
  }
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exitCode = 0;
  if (GetExitCodeProcess(process.Get(), &exitCode)) {
    result.Exited = true;
    result.ExitCode = static_cast<int>(exitCode);
  }
  return result;
}

void StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string resolved = ResolveProgram(program);
  const std::string path = resolved.empty() ? program : resolved;
  std::wstring commandLine = CommandLine(path, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  // Out of our job when that is allowed, so the program outlives whatever ends us.
  BOOL ok = CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags | CREATE_BREAKAWAY_FROM_JOB,
                           nullptr, nullptr, &startup, &started);
  if (!ok && GetLastError() == ERROR_ACCESS_DENIED)
    ok = CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &started);
  if (!ok) throw EAppError("Failed to execute " + program + " : " + std::to_string(GetLastError()));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

bool IsLockFileInUse(const std::string& lockFile, const std::string&) {
  // A lock that another process holds open cannot be opened without sharing.
  THandle lock(CreateFileW(Wide(lockFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return !lock.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace lanqi
