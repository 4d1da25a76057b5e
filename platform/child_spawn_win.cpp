/*
 * Starts a hidden Windows child that inherits just its three standard handles and belongs to a job
 * from its first instruction. StartChild names the handles in a TInheritList, creates the process
 * suspended, gives it to the job and only then lets it run. An empty THandle reports that the list
 * or the process could not be made.
 */
#include "platform/child_spawn_win.h"

#include <algorithm>

#include "core/command_line.h"
#include "platform/processes.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

// The list of handles a child may inherit: exactly the ones named, whatever else is inheritable.
class TInheritList {
 public:
  explicit TInheritList(std::vector<HANDLE> handles) : FHandles(std::move(handles)) {
    // CreateProcessW refuses a list that names a handle twice, which happens when output and error
    // share one: {8, 12, 12} becomes {8, 12}.
    std::sort(FHandles.begin(), FHandles.end());
    FHandles.erase(std::unique(FHandles.begin(), FHandles.end()), FHandles.end());
    SIZE_T size = 0;
    // This first call has no buffer and serves only to learn the size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    FBuffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(FBuffer.data());
    // The attribute list keeps a pointer to FHandles instead of a copy, so the vector must stay
    // unchanged until the process is created; hence this class can't be copied.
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

}  // namespace

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = QuoteWindowsArgument(program);
  for (const auto& argument : arguments) line += " " + QuoteWindowsArgument(argument);
  return Wide(line);
}

std::string ResolveProgram(const std::string& program) {
  // Either slash counts as a folder: "git" is searched for, "tools\git" is returned unchanged.
  return program.find_first_of("\\/") == std::string::npos ? FindProgramInPath(program) : program;
}

THandle NullDevice(DWORD access) {
  // The TRUE makes the handle inheritable, which a handle must be before it may stand in a child's
  // inherit list.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return THandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
}

THandle StartChild(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                   HANDLE input, HANDLE output, HANDLE error, TCommandJob& job) {
  TInheritList inherit({input, output, error});
  if (!inherit.Ready()) return THandle();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = inherit.Get();
  // Not const, because CreateProcessW may write into the command line buffer.
  std::wstring commandLine = CommandLine(path, arguments);
  const std::wstring workingFolder = Wide(folder);
  PROCESS_INFORMATION started{};
  // The path is passed on its own as well as in the command line, so Windows doesn't have to guess
  // where a program name with spaces ends. Handle inheritance must be TRUE for the list to work at
  // all.
  if (!CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      folder.empty() ? nullptr : workingFolder.c_str(), &startup.StartupInfo, &started))
    return THandle();
  THandle process(started.hProcess), thread(started.hThread);
  // In the job before it runs, so nothing it starts escapes the job.
  job.Take(process.Get());
  ResumeThread(thread.Get());
  return process;
}

}  // namespace lanqi
