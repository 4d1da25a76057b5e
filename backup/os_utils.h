// The platform layer: processes, Git detection, the environment, desktop entries and drives.
// Nothing outside this layer (and the shared definitions' own platform file) calls the
// operating system directly.
#pragma once

#include <string>
#include <vector>

#include "app_platform.h"

namespace lanqi {

// Full path of a program found in the folders of PATH, or empty text.
std::string FindProgramInPath(const std::string& name);
bool IsGitInstalled();
// Git's installation folder with a trailing delimiter (the folder above the one holding git).
std::string GetGitFolder();
// "a.b.c" from git's own "git version a.b.c…"; empty when git is missing or prints another shape.
std::string GetGitVersion();
std::string ParseGitVersion(const std::string& output);
std::string GetGitPlatform();
// The machine-wide PATH, and this process's PATH set to it (kept when there is none).
std::string ReadSystemPath();
void RefreshPathFromSystem();
// Roots where a work folder may be made: the home folder first, then writable local mounts.
void GetLocalDrives(std::vector<std::string>& drives);
// A folder as Git's shell names it: an absolute path is its own on POSIX systems (Windows:
// D:\work → /D/work); empty when it has no such form.
std::string GitShellPath(const std::string& folder);
// True for a folder that can be listed and holds nothing at all (hidden files count).
bool IsFolderEmpty(const std::string& folder);

// Runs command through Git's bash ("--login -c command") in folder (empty: the current one);
// output receives standard output and error together. True when bash ran and exited with 0.
// Messages come in English; no terminal, no standard input: nothing can stop to ask.
bool RunInGitBash(const std::string& folder, const std::string& command, std::string& output);
// Runs a program with its arguments, output discarded; true when it exited with 0.
bool RunHidden(const std::string& program, const std::vector<std::string>& arguments);
// Starts a program in a session of its own and does not wait; raises "Failed to execute %s : %d".
void StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// The per-user autostart entry named valueName running commandLine; false when not written.
bool SetAutostart(const std::string& valueName, const std::string& commandLine);
// A desktop entry named name for target (a program, or a folder); replaced when it exists.
// Nothing is written when the desktop folder cannot be determined.
void CreateDesktopShortcut(const std::string& target, const std::string& name, const std::string& description,
                           const std::string& arguments = "", const std::string& workingFolder = "");
// Makes a file read-only (or writable again). Hidden and system attributes have no form here.
void SetFileReadOnly(const std::string& path, bool readOnly);
// True while a running process holds lockFile open, or a git program works inside repoFolder:
// then the lock is no leftover of a killed git.
bool IsLockFileInUse(const std::string& lockFile, const std::string& repoFolder);
// Removes the folder with everything in it; the outcome is not reported.
void RemoveFolderTree(const std::string& folder);

// The result of running a program directly: started, and the exit code when it ran to its end.
struct TProcessResult {
  bool Started = false;
  bool Exited = false;
  int ExitCode = -1;
  bool Succeeded() const { return Started && Exited && ExitCode == 0; }
};

enum class TStandardError { Merge, Discard };

// Runs program (a path) with its arguments in folder (empty: the current one), reading its
// standard output into output while it runs.
TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder, TStandardError standardError, std::string& output);

}  // namespace lanqi
