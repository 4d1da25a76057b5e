// Starting a child program on POSIX systems the one way every program of this tool is started
// (platform layer only): its own session, no terminal, English messages, chosen streams.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix_fd.h"

namespace lanqi {

// An argument or environment vector for exec: the texts live as long as the object.
class TCStrings {
 public:
  explicit TCStrings(std::vector<std::string> texts) : FTexts(std::move(texts)) {
    for (auto& text : FTexts) FPointers.push_back(text.data());
    FPointers.push_back(nullptr);
  }
  char** Get() { return FPointers.data(); }

 private:
  std::vector<std::string> FTexts;
  std::vector<char*> FPointers;
};


// Where a child's standard streams go: a descriptor of this process, or the null device (-1).
struct TChildStreams {
  int Input = -1;
  int Output = -1;
  int Error = -1;
};

// Starts the program file at path with its arguments in folder (empty: the current one), in a
// session of its own with SIGPIPE at its default; only the three standard streams reach it. The
// child's number, or -1 when it could not be started.
pid_t SpawnChild(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                 const TChildStreams& streams);

// A program named without a folder is looked for in PATH; empty text when it is not found.
std::string ResolveProgram(const std::string& program);

// Ends a command's whole process group (bash, git, ssh and whatever they started) when this
// process ends before the command does, however it ends: a small watcher process waits on a
// pipe that only this process holds open, and its end of file means the caller is gone.
class TGroupWatcher {
 public:
  explicit TGroupWatcher(pid_t group);
  ~TGroupWatcher() { Release(); }
  TGroupWatcher(const TGroupWatcher&) = delete;
  TGroupWatcher& operator=(const TGroupWatcher&) = delete;

  // The command ended normally: the watcher leaves without killing anything.
  void Release();

 private:
  TFd FLifeline;
  pid_t FWatcher = -1;
};

}  // namespace lanqi
