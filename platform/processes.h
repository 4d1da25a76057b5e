// Processes and programs: finding a program, running one and reading its output, starting one
// detached, and telling whether a process runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lanqi {

// The program's command-line arguments in UTF-8, the program itself first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Lets a window program's text reach the console it was started from, when its output is not
// redirected already, and makes that console show UTF-8 (Windows; nothing to do elsewhere).
void UseParentConsole();

// Full path of a program found in the folders of PATH, or empty text.
std::string FindProgramInPath(const std::string& name);

// This process's number, and whether a process of that number runs (one of another user counts).
long CurrentProcessId();
long ParentProcessId();
// The number of a process that runs the program file at path, or 0 when none does.
long ProcessRunningProgram(const std::string& path);
inline bool IsExecutableRunning(const std::string& path) { return ProcessRunningProgram(path) != 0; }
bool IsProcessRunning(long processId);

// The result of running a program directly: started, and the exit code when it ran to its end.
struct TProcessResult {
  bool Started = false;
  bool Exited = false;
  int ExitCode = -1;
  bool Succeeded() const { return Started && Exited && ExitCode == 0; }
};

enum class TStandardError { Merge, Discard };

// Told each piece of a program's output as it comes (a progress line of git, for instance).
using TOutputEvent = std::function<void(std::string_view piece)>;

// Runs program (a path) with its arguments in folder (empty: the current one), reading its
// standard output into output while it runs (each piece also to onOutput, when given). The child
// has no terminal and no input, gets English messages, and goes with its whole process group when
// the caller ends first.
TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder, TStandardError standardError, std::string& output,
                          const TOutputEvent& onOutput = {});

// Starts a program in a session of its own and does not wait; raises "Failed to execute %s : %d".
void StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// True while a running process holds lockFile open, or a git program works inside repoFolder:
// then the lock is no leftover of a killed git.
bool IsLockFileInUse(const std::string& lockFile, const std::string& repoFolder);

}  // namespace lanqi
