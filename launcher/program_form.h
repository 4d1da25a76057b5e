// What the command line asks of lanqi-ops: a window, a command without a display, or its usage
// or version. Decided before any window toolkit starts, so that a script or a remote shell gets
// an answer and an exit code with or without a display.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

enum class TProgramForm { Launcher, Maintainer, Help, Version, BackupCommand, LibraryCommand, Misused };

// The arguments without the program's name.
TProgramForm ProgramForm(const std::vector<std::string>& args);

// Every form the program takes, one a line.
std::string ProgramUsage();
// What is said of arguments the program does not take: the arguments, then the usage.
std::string MisusedArgumentsText(const std::vector<std::string>& args);
// "澜启运维助手 VERSION".
std::string ProgramVersion();

// Exit codes of --help and --version, and of arguments the program does not take.
inline constexpr int ProgramAnswered = 0;
inline constexpr int ProgramMisused = 2;

}  // namespace lanqi
