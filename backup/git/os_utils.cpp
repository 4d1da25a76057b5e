/*
 * Finds Git through PATH, reads its version, and runs commands in the bash that comes with it. The
 * folder, and from it the path of bash, is derived from where FindProgramInPath finds git, so
 * nothing is remembered between calls. RunInGitBash turns each outcome, a missing Git included,
 * into a TGitResult.
 */
#include "backup/git/os_utils.h"

#include <sstream>

#include "core/text_utils.h"
#include "backup/git/server_busy.h"
#include "platform/machine.h"
#include "platform/processes.h"

namespace lanqi {

bool IsGitInstalled() { return !FindProgramInPath("git").empty(); }

std::string GetGitFolder() {
  const std::string git = FindProgramInPath("git");
  if (git.empty()) return "";
  std::string folder = git.substr(0, git.find_last_of(PathDelim));  // …/Git/cmd
  return folder.substr(0, folder.find_last_of(PathDelim) + 1);      // …/Git/
}

// Takes the third word and its first three dotted parts: "git version 2.43.0.windows.1" gives
// "2.43.0", while "git version 2.43" gives empty text. The parts are not checked to be digits.
std::string ParseGitVersion(const std::string& output) {
  std::istringstream words(TrimBlanksAndControls(output));
  std::string first, second, third;
  if (!(words >> first >> second >> third)) return "";
  std::vector<std::string> parts;
  std::istringstream dotted(third);
  for (std::string part; parts.size() < 3 && std::getline(dotted, part, '.');) parts.push_back(part);
  if (parts.size() < 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) return "";
  return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string GetGitVersion() {
  const std::string git = FindProgramInPath("git");
  if (git.empty()) return "";
  std::string output;
  if (!RunProgram(git, {"--version"}, "", TStandardError::Discard, output).Succeeded()) return "";
  return ParseGitVersion(output);
}

// The first PATH folder with "Git" in its name decides, matched with its capital letter; later
// ones are not looked at. Without such a folder, a git found under another name counts as the
// machine's own platform.
std::string GetGitPlatform() {
  // Git's installer puts its folder on PATH; the first folder of a Git tells which Git it is.
  for (const std::string& folder : SplitNonEmpty(GetEnvironmentValue("PATH"), PathListDelim))
    if (folder.find("Git") != std::string::npos)
      return folder.find("(x86)") != std::string::npos ? "Win32" : GetWinPlatform();
  return IsGitInstalled() ? GetWinPlatform() : "";
}

TGitResult RunInGitBash(const std::string& folder, const std::string& command, const TOutputEvent& onOutput) {
  TGitResult result{command, false, "", false};
  const std::string gitFolder = GetGitFolder();
  if (gitFolder.empty()) {
    result.Output = "这台电脑尚未安装Git软件";
    return result;
  }
  const std::string bash = gitFolder + "bin" + PathDelim + "bash" + ExeSuffix;
  // Declared outside the loop because the messages below need the outcome of the last try.
  TProcessResult ran;
  // Nothing reached the server when it was too busy to listen: the same command again is safe.
  for (TBackupServerTries tries;;) {
    // Each try starts with empty output, so the decision to wait rests on that try's words alone.
    // onOutput, however, receives the pieces of every try.
    result.Output.clear();
    ran = RunProgram(bash, {"--login", "-c", command}, folder, TStandardError::Merge, result.Output, onOutput);
    // A success ends the loop before WaitBeforeNext is asked, so it costs no waiting.
    if ((result.Succeeded = ran.Succeeded()) || !tries.WaitBeforeNext(result.Output)) break;
  }
  if (result.Succeeded) return result;
  // A failure always says something: git's own words, else what became of the shell.
  if (!ran.Started)
    result.Output = "无法启动Git的bash程序\"" + bash + "\"";
  else if (TrimBlanksAndControls(result.Output).empty())
    result.Output = ran.Exited ? "命令没有任何输出就失败了（退出码" + std::to_string(ran.ExitCode) + "）" : "命令被中止，没有结束";
  return result;
}

bool RunHidden(const std::string& program, const std::vector<std::string>& arguments) {
  std::string discarded;
  return RunProgram(program, arguments, "", TStandardError::Merge, discarded).Succeeded();
}

}  // namespace lanqi
