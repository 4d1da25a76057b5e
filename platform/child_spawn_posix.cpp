/*
 * Starts programs through posix_spawn and guards a running command's process group with a forked
 * watcher. SpawnChild builds the streams, signal state and environment, then starts the child as
 * leader of a new session, so its pid is also its group's number and can be handed to
 * TGroupWatcher. The watcher blocks on a pipe: a byte from Release lets it leave quietly, while
 * end of file makes it kill the group.
 */
#include "platform/child_spawn_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/posix_env.h"
#include "platform/processes.h"

extern char** environ;

namespace lanqi {

namespace {

bool NamesUtf8(const std::string& locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Git's and ssh's messages must come in English, because the program looks for English phrases
// in them; texts stay UTF-8; and nothing may ask for a password.
std::vector<std::string> ChildEnvironment() {
  // LC_ALL, then LC_CTYPE, then LANG is the order in which the C library itself picks the
  // character type. With LANG=de_DE.UTF-8 alone, that value is kept as LC_CTYPE; with LANG=de_DE,
  // C.UTF-8 takes its place.
  std::string ctype = EnvValue("LC_ALL");
  if (ctype.empty()) ctype = EnvValue("LC_CTYPE");
  if (ctype.empty()) ctype = EnvValue("LANG");
  if (!NamesUtf8(ctype)) ctype = "C.UTF-8";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // LC_ALL has to go because it would override the LC_MESSAGES and LC_CTYPE set below. The names
    // set again below are dropped here so that the child doesn't see them twice.
    if (name == "LC_ALL" || name == "LANGUAGE" || name == "LC_MESSAGES" || name == "LC_CTYPE" ||
        name == "SSH_ASKPASS_REQUIRE")
      continue;
    environment.emplace_back(text);
  }
  environment.push_back("LC_CTYPE=" + ctype);
  environment.push_back("LC_MESSAGES=C");
  environment.push_back("SSH_ASKPASS_REQUIRE=never");
  return environment;
}

// The spawn settings of a child, released on every way out.
struct TSpawnActions {
  TSpawnActions() { posix_spawn_file_actions_init(&Actions); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&Actions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  posix_spawn_file_actions_t Actions;
};

struct TSpawnAttributes {
  TSpawnAttributes() { posix_spawnattr_init(&Attributes); }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&Attributes); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  posix_spawnattr_t Attributes;
};

}  // namespace

pid_t SpawnChild(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                 const TChildStreams& streams) {
  TSpawnActions spawnActions;
  posix_spawn_file_actions_t& actions = spawnActions.Actions;
  const auto stream = [&actions](int source, int target, int nullMode) {
    if (source >= 0)
      posix_spawn_file_actions_adddup2(&actions, source, target);
    else
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", nullMode, 0);
  };
  stream(streams.Input, 0, O_RDONLY);
  stream(streams.Output, 1, O_WRONLY);
  stream(streams.Error, 2, O_WRONLY);
  // Only the three standard streams reach the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The folder change happens in the child before the program is loaded, so a relative path is
  // looked up from folder, not from the caller's directory.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  TSpawnAttributes spawnAttributes;
  posix_spawnattr_t& attributes = spawnAttributes.Attributes;
  // A session of its own: no controlling terminal, so ssh can never stop to ask.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A blocked signal mask and ignored signals survive exec. The empty mask and the default SIGPIPE
  // keep the caller's settings from reaching the child, which then ends when it writes to a closed
  // pipe.
  sigset_t noSignals, defaultSignals;
  sigemptyset(&noSignals);
  sigemptyset(&defaultSignals);
  sigaddset(&defaultSignals, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &defaultSignals);

  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TCStrings argVector(std::move(argv));
  TCStrings envVector(ChildEnvironment());
  pid_t child = 0;
  if (posix_spawn(&child, path.c_str(), &actions, &attributes, argVector.Get(), envVector.Get()) != 0) return -1;
  return child;
}

// Runs in the forked watcher: only async-signal-safe calls from here on.
[[noreturn]] void WatchGroup(int lifeline, pid_t group) {
  // Closes every descriptor but the lifeline: for 5, that is 0 to 4 and 6 upwards. The fork also
  // copied the pipe's write end, and while the watcher held that itself, end of file would never
  // come. For lifeline 0 the first call is skipped, since 0 - 1 would wrap to the largest number.
  if (lifeline > 0) close_range(0, static_cast<unsigned>(lifeline) - 1, 0);
  close_range(static_cast<unsigned>(lifeline) + 1, ~0U, 0);
  // A Ctrl-C or hang-up meant for the caller must not take the watcher first.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) sigaction(signal, &ignore, nullptr);
  char byte = 0;
  ssize_t count;
  while ((count = read(lifeline, &byte, 1)) < 0 && errno == EINTR) {
  }
  // One byte read means Release was called; 0 is end of file. The negative number addresses the
  // whole group rather than one process.
  if (count <= 0) kill(-group, SIGKILL);
  _exit(0);
}

TGroupWatcher::TGroupWatcher(pid_t group) {
  int lifeline[2];
  // Close-on-exec keeps the write end out of programs started later, which would otherwise hold
  // the pipe open after this process is gone. If no pipe can be made, there is no watcher and
  // Release does nothing.
  if (pipe2(lifeline, O_CLOEXEC) != 0) return;
  TFd readEnd(lifeline[0]);
  FLifeline.Reset(lifeline[1]);
  FWatcher = fork();
  if (FWatcher == 0) WatchGroup(readEnd.Get(), group);
  // With the lifeline closed, Release returns early and never calls waitpid with -1, which would
  // wait for any child.
  if (FWatcher < 0) FLifeline.Close();
}

void TGroupWatcher::Release() {
  if (!FLifeline.IsOpen()) return;
  const char done = 1;
  // The byte must go before the close; closing first would look like the caller's death and get
  // the group killed.
  [[maybe_unused]] const ssize_t written = write(FLifeline.Get(), &done, 1);
  FLifeline.Close();
  // Collects the watcher so that no zombie stays behind, trying again when a signal interrupts the
  // wait.
  while (waitpid(FWatcher, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string ResolveProgram(const std::string& program) {
  return program.find('/') == std::string::npos ? FindProgramInPath(program) : program;
}

}  // namespace lanqi
