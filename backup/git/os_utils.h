// Git for the backups, built on the platform layer: where Git is, its version, and commands run
// through Git's bash.
#pragma once

#include <string>
#include <vector>

#include "backup/git/git_result.h"
#include "platform/processes.h"

namespace lanqi {

bool IsGitInstalled();
// Git's installation folder with a trailing delimiter (the folder above the one holding git).
std::string GetGitFolder();
// "a.b.c" from git's own "git version a.b.c…"; empty when git is missing or prints another shape.
std::string GetGitVersion();
std::string ParseGitVersion(const std::string& output);
// The platform of the installed Git among the library's platform names, or empty text when there
// is none: a Git in a folder of "Program Files (x86)" is the 32-bit one.
std::string GetGitPlatform();

// Runs command through Git's bash ("--login -c command") in folder (empty: the current one);
// the output holds standard output and error together (each piece also to onOutput, when given).
// Succeeded when bash ran and exited with 0. Messages come in English; no terminal, no standard
// input: nothing can stop to ask.
TGitResult RunInGitBash(const std::string& folder, const std::string& command, const TOutputEvent& onOutput = {});
// Runs a program with its arguments, output discarded; true when it exited with 0.
bool RunHidden(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace lanqi
