// Starting a child program on Windows the one way every program of this tool is started
// (platform layer only): no window, chosen streams, in a job that ends with its caller.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win_handle.h"

namespace lanqi {

// A program named without a folder is looked for in PATH; empty text when it is not found.
std::string ResolveProgram(const std::string& program);

// The command line that gives a program exactly these arguments.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments);

// An inheritable handle of the null device, for the streams a child must not use.
THandle NullDevice(DWORD access);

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

// Starts the program file at path with its arguments in folder (empty: the current one) with
// the three streams given (inheritable handles; nothing else is inherited), hidden, inside job.
// The process, or no handle when it could not be started.
THandle StartChild(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                   HANDLE input, HANDLE output, HANDLE error, TCommandJob& job);

}  // namespace lanqi
