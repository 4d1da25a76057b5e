// The Linux side of the stand-ins for Git for Windows' POSIX programs, for the Windows tests
// under Wine (Wine cannot start a Linux program with working pipes, so a stand-in asks this):
//   posix_bridge serve WINEPREFIX GITFOLDER FOLDER
//       listens on 127.0.0.1 (its port in FOLDER/port), runs each stand-in's program (bash, sh,
//       ssh, ssh-keygen) in the stand-in's folder with its arguments and environment, paths made
//       Linux ones, and sends back its output, error output and exit code; a stand-in that goes
//       takes its program's whole process group with it. Its programs find git as
//       FOLDER/bin/git, which runs GITFOLDER's Windows git;
//   posix_bridge run-git WINEPREFIX GITFOLDER ARGUMENT...
//       runs GITFOLDER/cmd/git.exe under Wine, paths in its arguments and environment made
//       Windows ones, finding the stand-ins in GITFOLDER's bin and usr/bin.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backup/protocol/shell_quote.h"
#include "tests/posix_bridge/bridge_frames.h"
#include "tests/posix_bridge/msys_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using lanqi::bridge::TDriveMap;
using lanqi::bridge::TFrame;
using lanqi::bridge::TRequest;

constexpr const char* WineLoader = "/usr/lib/wine/wine64";

std::map<std::string, std::string> OwnEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

std::vector<std::string> AsEntries(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The Linux program's environment: this bridge's own, with the Windows side's variables over it
// (paths made Linux ones) but for the Windows system's own; git is the Windows one. TMPDIR stays
// this bridge's: Wine finds the prefix's running server through it.
std::vector<std::string> LinuxEnvironment(const TRequest& request, const TDriveMap& drives, const std::string& bin) {
  std::map<std::string, std::string> environment = OwnEnvironment();
  std::string home, profile, path;
  for (const std::string& entry : request.Environment) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string name = entry.substr(0, equals), value = drives.ToLinux(entry.substr(equals + 1));
    const std::string upper = Upper(name);
    if (upper == "HOME") home = value;
    if (upper == "USERPROFILE") profile = value;
    if (upper == "PATH") path = drives.ListToLinux(entry.substr(equals + 1));
    static const char* windowsOwn[] = {"PATH", "PATHEXT", "COMSPEC", "SYSTEMROOT", "WINDIR", "TEMP", "TMP", "HOME"};
    bool own = upper.rfind("WINE", 0) == 0;
    for (const char* skipped : windowsOwn) own = own || upper == skipped;
    if (!own) environment[name] = value;
  }
  // Git for Windows' bash takes the profile folder for HOME when none is set.
  if (!home.empty() || !profile.empty()) environment["HOME"] = home.empty() ? profile : home;
  // MSYS2 takes the Windows PATH as its own, then its own folders.
  environment["PATH"] = bin + ":" + (path.empty() ? "" : path + ":") + environment["PATH"];
  return AsEntries(environment);
}

// Git for Windows' login shell finds Git's own git first, whatever the system's profile sets:
// MSYS2's /etc/profile puts it at the front before the user's profile runs. So does this one,
// run before the script in place of the Linux login.
std::string LoginPrelude(const std::string& bin) {
  return ". /etc/profile >/dev/null 2>&1\nPATH=" + bin +
         ":$PATH\nfor lanqi_profile in ~/.bash_profile ~/.bash_login ~/.profile; do\n"
         "  [ -r \"$lanqi_profile\" ] && { . \"$lanqi_profile\"; break; }\ndone\nunset lanqi_profile\n";
}

std::vector<std::string> LinuxArguments(const TRequest& request, const TDriveMap& drives, const std::string& bin) {
  std::vector<std::string> arguments{request.Program};
  const bool shell = request.Program == "bash" || request.Program == "sh";
  bool login = false;
  for (std::size_t i = 0; i < request.Arguments.size(); ++i) {
    const std::string& argument = request.Arguments[i];
    if (shell && (argument == "--login" || argument == "-l")) {
      login = true;
      continue;
    }
    const bool script = shell && i > 0 && request.Arguments[i - 1] == "-c";
    arguments.push_back(script ? (login ? LoginPrelude(bin) : "") + drives.ScriptToLinux(argument) : drives.ToLinux(argument));
  }
  return arguments;
}

bool SendAll(int socket, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t sent = send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// One stand-in's program, from its request to its exit code.
void Serve(int socket, const TDriveMap& drives, const std::string& bin) {
  const auto readSocket = [socket](char* into, std::size_t count) { return static_cast<long>(recv(socket, into, count, 0)); };
  TFrame type{};
  std::string bytes;
  TRequest request;
  if (!ReadFrame(readSocket, type, bytes) || type != TFrame::Request || !lanqi::bridge::DecodeRequest(bytes, request)) return;
  static const char* programs[] = {"bash", "sh", "ssh", "ssh-keygen"};
  bool known = false;
  for (const char* program : programs) known = known || request.Program == program;
  if (!known) {
    SendAll(socket, lanqi::bridge::EncodeFrame(TFrame::Error, "posix_bridge: no stand-in for " + request.Program + "\n") +
                        lanqi::bridge::EncodeFrame(TFrame::Exit, lanqi::bridge::EncodeExitCode(127)));
    return;
  }
  std::vector<std::string> arguments = LinuxArguments(request, drives, bin),
                           environment = LinuxEnvironment(request, drives, bin);
  const std::string folder = drives.ToLinux(request.Folder);
  int input[2], output[2], error[2];
  if (pipe(input) != 0 || pipe(output) != 0 || pipe(error) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(error[1], 2);
    for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1], socket}) close(fd);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "posix_bridge: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
      _exit(126);
    }
    // The program is looked for in its own PATH, not this bridge's.
    for (const std::string& entry : environment)
      if (entry.rfind("PATH=", 0) == 0) setenv("PATH", entry.c_str() + 5, 1);
    std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
    execvpe(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "posix_bridge: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  // A program that stops reading its input ends nothing here (it keeps its own SIGPIPE).
  signal(SIGPIPE, SIG_IGN);
  close(input[0]);
  close(output[1]);
  close(error[1]);
  // Standard input comes in frames; the stand-in's end ends the program's whole process group.
  std::thread feeder([&] {
    int stdinFd = input[1];
    TFrame frame{};
    std::string piece;
    while (ReadFrame(readSocket, frame, piece)) {
      if (frame == TFrame::Input && stdinFd >= 0) {
        for (std::size_t done = 0; done < piece.size();) {
          const ssize_t written = write(stdinFd, piece.data() + done, piece.size() - done);
          if (written <= 0) break;
          done += static_cast<std::size_t>(written);
        }
      } else if (frame == TFrame::InputEnd && stdinFd >= 0) {
        close(std::exchange(stdinFd, -1));
      }
    }
    if (stdinFd >= 0) close(stdinFd);
    kill(-child, SIGKILL);
  });
  pollfd streams[2] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}};
  const TFrame kinds[2] = {TFrame::Output, TFrame::Error};
  for (int open = 2; open > 0;) {
    if (poll(streams, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        SendAll(socket, lanqi::bridge::EncodeFrame(kinds[i], std::string(buffer, static_cast<std::size_t>(got))));
      } else {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  SendAll(socket, lanqi::bridge::EncodeFrame(TFrame::Exit, lanqi::bridge::EncodeExitCode(code)));
  // Nothing the program left running outlives it.
  kill(-child, SIGKILL);
  shutdown(socket, SHUT_RDWR);
  feeder.join();
}

int ServeForever(const std::string& prefix, const std::string& gitFolder, const fs::path& folder) {
  const TDriveMap drives = TDriveMap::OfPrefix(prefix);
  const fs::path bin = folder / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "git") << "#!/bin/sh\nexec " << lanqi::ShellQuote(fs::canonical("/proc/self/exe").string()) << " run-git "
                             << lanqi::ShellQuote(prefix) << " " << lanqi::ShellQuote(gitFolder) << " \"$@\"\n";
  fs::permissions(bin / "git", fs::perms::owner_all);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("posix_bridge");
    return 1;
  }
  std::ofstream(folder / "port") << ntohs(address.sin_port) << "\n";
  signal(SIGCHLD, SIG_IGN);  // each connection's process goes without being waited for
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (fork() == 0) {
      close(listener);
      signal(SIGCHLD, SIG_DFL);
      Serve(connection, drives, bin.string());
      _exit(0);
    }
    close(connection);
  }
}

int RunGit(const std::string& prefix, const std::string& gitFolder, int count, char** arguments) {
  const TDriveMap drives = TDriveMap::OfPrefix(prefix);
  std::vector<std::string> argv{WineLoader, gitFolder + "/cmd/git.exe"};
  for (int i = 0; i < count; ++i) argv.push_back(drives.ArgumentToWindows(arguments[i]));
  std::map<std::string, std::string> environment = OwnEnvironment();
  // Wine itself reads some of them on the Linux side: those stay.
  for (auto& [name, value] : environment) {
    const bool wines = name == "PATH" || name == "TMPDIR" || name.rfind("LD_", 0) == 0 || name.rfind("XDG_", 0) == 0 ||
                       name.rfind("WINE", 0) == 0;
    if (!wines) value = drives.ArgumentToWindows(value);
  }
  // Wine gives a Windows program no HOME of Linux; WINEHOME becomes its HOME, as MSYS2 hands git
  // the HOME of the shell that starts it.
  if (environment.count("HOME")) environment["WINEHOME"] = environment["HOME"];
  environment["WINEPREFIX"] = prefix;
  environment["WINEDEBUG"] = "-all";
  // Git starts sh and ssh: the stand-ins, found first, then what the PATH of the shell that runs
  // git holds (Wine adds WINEPATH to the Windows PATH; it takes no PATH of Linux).
  environment["WINEPATH"] = drives.ToWindows(gitFolder + "/usr/bin") + ";" + drives.ToWindows(gitFolder + "/bin") + ";" +
                            drives.ArgumentToWindows(environment["PATH"]);
  std::vector<std::string> entries = AsEntries(environment);
  std::vector<char*> args = Pointers(argv), envp = Pointers(entries);
  execve(WineLoader, args.data(), envp.data());
  std::perror("posix_bridge: wine64");
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 5) return ServeForever(argv[2], argv[3], argv[4]);
  if (mode == "run-git" && argc >= 4) return RunGit(argv[2], argv[3], argc - 4, argv + 4);
  std::fprintf(stderr, "usage: posix_bridge serve WINEPREFIX GITFOLDER FOLDER | run-git WINEPREFIX GITFOLDER ARGUMENT...\n");
  return 2;
}
