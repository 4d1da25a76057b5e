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
#include "platform/child_spawn_win.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// The folders of this process's PATH.
std::vector<std::string> PathFolders() { return SplitNonEmpty(EnvValue("PATH"), PathListDelim); }

// Returns the first regular file called name in PATH order, so an earlier folder wins. A folder of
// that name, or a PATH entry that is missing or unreadable, counts as no match: with an error
// code, is_regular_file returns false instead of throwing.
std::string FindInFolders(const std::string& name) {
  for (const auto& folder : PathFolders()) {
    const fs::path candidate = PathFromUtf8(folder) / PathFromUtf8(name);
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return PathToUtf8(candidate);
  }
  return "";
}

// Every process of the system, one snapshot.
template <typename Visit>
void ForEachProcess(Visit visit) {
  THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsOpen()) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize holds the structure's size beforehand.
  entry.dwSize = sizeof entry;
  // visit returns true to end the walk; false asks for the next process.
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
    if (visit(entry)) return;
}

// Makes a path absolute against the current folder without asking whether the file exists. When
// Windows cannot do it, the path comes back unchanged.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (size == 0) return path;
  // On success size is the length without the terminator; when the buffer is too small it is the
  // room needed with it. A path of 300 characters gives 301, which is not below MAX_PATH (260), so
  // the buffer grows to 301 and the second call fits.
  if (size >= full.size()) {
    full.resize(size);
    GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  }
  // Cuts the unused rest: a path of 20 characters in the 260 buffer leaves 240 zero characters,
  // which would spoil later comparisons of the string's size or content.
  full.resize(wcsnlen(full.c_str(), full.size()));
  return full;
}

}  // namespace

// The arguments main receives are in the ANSI code page, which can lose characters, so they are
// ignored and the UTF-16 command line is split again.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> texts;
  // A failed split gives a null array and so an empty list, without even the program's name.
  for (int i = 0; arguments && i < count; ++i) texts.push_back(Utf8(arguments[i]));
  LocalFree(arguments);
  return texts;
}

// Both streams are judged before AttachConsole, which can itself change the standard handles. The
// attach fails, and nothing changes, when the parent has no console or this process already has
// one.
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
  // The name as given is tried in every folder first. So "git" is looked for as "git" and then as
  // "git.exe", while "tool.cmd" is looked for just as it stands.
  if (found.empty() && !PathFromUtf8(bare).has_extension()) found = FindInFolders(bare + ".exe");
  return found;
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// Finds this process's own entry in the snapshot and takes the parent number from it. Windows
// records that number at creation, so the parent may have ended since. 0 means that no entry was
// found.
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
    // Processes that may not be opened are passed over, so a program running in one of them is not
    // found.
    if (!process.IsOpen()) return false;
    std::wstring image(32768, L'\0');
    // size goes in as the buffer's capacity and comes back as the path's length without the
    // terminator.
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, image.data(), &size)) return false;
    image.resize(size);
    // Compares code units without regard to case or the user's language, as Windows file names are
    // compared.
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
  // A process handle is signalled once the process has ended, and an ended process can still be
  // opened while someone holds a handle to it. A wait of zero length just asks: a timeout means it
  // still runs. The SYNCHRONIZE right above is needed for this.
  return WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder, TStandardError standardError, std::string& output,
                          const TOutputEvent& onOutput) {
  TProcessResult result;
  const std::string path = ResolveProgram(program);
  if (path.empty()) return result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readHandle = nullptr, writeHandle = nullptr;
  if (!CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) return result;
  THandle readEnd(readHandle), writeEnd(writeHandle);
  // CreatePipe made both ends inheritable; the read end must stay out of the child.
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  THandle input = NullDevice(GENERIC_READ);
  THandle discard = standardError == TStandardError::Discard ? NullDevice(GENERIC_WRITE) : THandle();
  // With Merge, discard is empty and standard error shares the write end, so both streams arrive
  // in output as they were written.
  const HANDLE errorStream = discard.IsOpen() ? discard.Get() : writeEnd.Get();
  if (!input.IsOpen()) return result;
  TCommandJob job;
  const THandle process = StartChild(path, arguments, folder, input.Get(), writeEnd.Get(), errorStream, job);
  if (!process.IsOpen()) return result;
  result.Started = true;
  // As long as this process holds a write end, the pipe never reports its end and the loop below
  // would wait forever after the child is gone.
  writeEnd.Close();
  discard.Close();
  input.Close();

  {
    // Stopped work ends every process of the command, and with them their ends of the pipe.
    const std::stop_callback stop(CurrentStopToken(), [&job] { job.Terminate(); });
    // Read while the child runs, so a full pipe never blocks it.
    std::array<char, 65536> buffer;
    DWORD count = 0;
    while (ReadFile(readEnd.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr) && count > 0) {
      output.append(buffer.data(), count);
      if (onOutput) onOutput(std::string_view(buffer.data(), count));
    }
  }
  // The output can end before the process does, and the exit code is final only after this wait.
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exitCode = 0;
  if (GetExitCodeProcess(process.Get(), &exitCode)) {
    // Windows has no separate mark for a killed process, so Exited is also true after a stop, and
    // ExitCode is then the code the termination gave.
    result.Exited = true;
    result.ExitCode = static_cast<int>(exitCode);
  }
  return result;
}

void StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string resolved = ResolveProgram(program);
  // An unresolved program is tried under its given name, so the failure comes from CreateProcessW
  // with a system error code for the message.
  const std::string path = resolved.empty() ? program : resolved;
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed.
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
  // Access denied is the answer when our job forbids breaking away, so the program is started
  // inside the job instead. Other errors, such as 2 for a missing file, go straight to the
  // exception.
  if (!ok && GetLastError() == ERROR_ACCESS_DENIED)
    ok = CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &started);
  if (!ok) throw EAppError("Failed to execute " + program + " : " + std::to_string(GetLastError()));
  // Closing the handles does not end the program; it just drops this process's hold on it.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

bool IsLockFileInUse(const std::string& lockFile, const std::string&) {
  // A lock that another process holds open cannot be opened without sharing.
  THandle lock(CreateFileW(Wide(lockFile).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // A missing lock file fails with a different error and counts as not in use. When the open
  // succeeds, the handle is closed again on return.
  return !lock.IsOpen() && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace lanqi
