// Processes and programs on Linux and other POSIX systems.
#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/app_errors.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "core/work_stop.h"
#include "platform/machine.h"
#include "platform/posix_env.h"
#include "platform/child_spawn_posix.h"
#include "platform/posix_fd.h"

extern char** environ;

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// The folders of this process's PATH.
std::vector<std::string> PathFolders() { return SplitNonEmpty(EnvValue("PATH"), PathListDelim); }

bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// The entries of a /proc folder, which may vanish while they are read.
std::vector<fs::path> ProcEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
    entries.push_back(entry->path());
  return entries;
}

// The folders of /proc that stand for processes: those named by the process's number.
std::vector<fs::path> ProcessFolders() {
  std::vector<fs::path> processes = ProcEntries("/proc");
  std::erase_if(processes, [](const fs::path& entry) {
    const std::string name = entry.filename().string();
    return name.empty() || name.find_first_not_of("0123456789") != std::string::npos;
  });
  return processes;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseParentConsole() {}

std::string FindProgramInPath(const std::string& name) {
  const std::string bare = TrimBlanksAndControls(name);
  if (bare.empty()) return "";
  for (const auto& folder : PathFolders()) {
    fs::path candidate = fs::path(folder) / bare;
    if (IsExecutableFile(candidate)) return candidate.string();
  }
  return "";
}


long CurrentProcessId() { return static_cast<long>(getpid()); }

long ParentProcessId() { return static_cast<long>(getppid()); }

long ProcessRunningProgram(const std::string& path) {
  std::error_code ec;
  const fs::path program = fs::weakly_canonical(PathFromUtf8(path), ec);
  for (const auto& process : ProcessFolders()) {
    std::error_code linkError;
    if (fs::read_symlink(process / "exe", linkError) == program && !linkError) return std::stol(process.filename().string());
  }
  return 0;
}

bool IsProcessRunning(long processId) {
  if (processId <= 0 || (kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM)) return false;
  // A process that has ended but is not yet reaped (a zombie) runs no more.
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(processId) + "/stat"), stat);
  const auto end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'Z';
}

TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder, TStandardError standardError, std::string& output,
                          const TOutputEvent& onOutput) {
  TProcessResult result;
  const std::string path = ResolveProgram(program);
  if (path.empty()) return result;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;
  TFd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);

  const pid_t child = SpawnChild(path, arguments, folder,
                                 {-1, writeEnd.Get(), standardError == TStandardError::Merge ? writeEnd.Get() : -1});
  writeEnd.Close();
  if (child < 0) return result;
  result.Started = true;
  TGroupWatcher watcher(child);
  {
    // Stopped work ends the whole group; the child stays a zombie until waited for below, so
    // its number names no other process meanwhile. A process that left the group may still
    // hold the pipe: stopped work reads no further.
    const std::stop_token token = CurrentStopToken();
    const std::stop_callback stop(token, [child] { kill(-child, SIGKILL); });
    // Read while the child runs, so a full pipe never blocks it.
    std::array<char, 65536> buffer;
    for (;;) {
      pollfd readable{readEnd.Get(), POLLIN, 0};
      const int ready = poll(&readable, 1, token.stop_possible() ? 100 : -1);
      if (ready == 0 && token.stop_requested()) break;
      if (ready <= 0) {
        if (ready == 0 || errno == EINTR) continue;
        break;
      }
      const ssize_t count = read(readEnd.Get(), buffer.data(), buffer.size());
      if (count > 0) {
        output.append(buffer.data(), static_cast<std::size_t>(count));
        if (onOutput) onOutput(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  watcher.Release();
  if (WIFEXITED(status)) {
    result.Exited = true;
    result.ExitCode = WEXITSTATUS(status);
  }
  return result;
}

void StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string path = ResolveProgram(program);
  std::vector<std::string> argv{path.empty() ? program : path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TCStrings argVector(std::move(argv));
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0)
    throw EAppError("Failed to execute " + program + " : " + std::to_string(errno));
  TFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);
  const char* file = argVector.Get()[0];
  char** args = argVector.Get();

  // Two forks: the program is a grandchild in a session of its own, and nobody waits for it.
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() != 0) _exit(0);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(file, args, environ);
    const int error = errno;
    [[maybe_unused]] ssize_t written = write(errorWrite.Get(), &error, sizeof error);
    _exit(127);
  }
  errorWrite.Close();
  if (child < 0) throw EAppError("Failed to execute " + program + " : " + std::to_string(errno));
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  if (read(errorRead.Get(), &error, sizeof error) == static_cast<ssize_t>(sizeof error))
    throw EAppError("Failed to execute " + program + " : " + std::to_string(error));
}

bool IsLockFileInUse(const std::string& lockFile, const std::string& repoFolder) {
  std::error_code ec;
  const fs::path lock = fs::weakly_canonical(PathFromUtf8(lockFile), ec);
  const fs::path folder = fs::weakly_canonical(PathFromUtf8(repoFolder), ec);
  const auto inside = [&](const fs::path& path) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
  };
  for (const auto& process : ProcessFolders()) {
    std::string name;
    std::getline(std::ifstream(process / "comm"), name);
    std::error_code linkError;
    if (name.rfind("git", 0) == 0) {
      const fs::path cwd = fs::read_symlink(process / "cwd", linkError);
      if (!linkError && inside(cwd)) return true;
    }
    // Processes of other users cannot be looked into; they cannot have made our lock either.
    for (const auto& fd : ProcEntries(process / "fd"))
      if (fs::read_symlink(fd, linkError) == lock && !linkError) return true;
  }
  return false;
}

}  // namespace lanqi
