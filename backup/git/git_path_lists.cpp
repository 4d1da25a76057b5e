/*
 * Passes lists of paths to git through a NUL-separated file in the repository's folder and sorts
 * them by what git check-ignore answers. Each query writes a TPathListFile, runs the command with
 * that file as its input, and splits the answer with SplitNul. The lists here share the default
 * file name, so two of them must not be alive at once for one gitDir. NotIgnoredByFolderRules
 * keeps to this, as the list inside MatchingFolderRules is gone before it filters.
 */
#include "backup/git/git_path_lists.h"

#include <filesystem>
#include <fstream>

#include "core/utf8_path.h"
#include "backup/git/chunked_file_rules.h"
#include "backup/git/folder_walk.h"
#include "backup/protocol/shell_quote.h"

namespace lanqi {

// Empty parts are dropped, and so is text after the last NUL: "a", NUL, NUL, "b", NUL, "c" gives
// "a" and "b".
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    if (end > start) parts.push_back(text.substr(start, end - start));
  return parts;
}

TPathListFile::TPathListFile(const std::string& gitDir, const std::vector<std::string>& lines, const std::string& name)
    : FPath(gitDir + "/" + name) {
  // Truncating replaces a list that an interrupted run left behind.
  std::ofstream file(PathFromUtf8(FPath), std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) file << line << '\0';
  // Flushed before the state is read, so that a failed write shows here and not unseen when the
  // stream closes.
  FWritten = static_cast<bool>(file.flush());
}

TPathListFile::~TPathListFile() {
  std::error_code ec;
  // The error code keeps the destructor from throwing.
  std::filesystem::remove(PathFromUtf8(FPath), ec);
}

std::string TPathListFile::PathspecOptions() const {
  return " --pathspec-from-file=" + ShellQuote(FPath) + " --pathspec-file-nul";
}

std::string TPathListFile::Quoted() const { return ShellQuote(FPath); }

std::vector<std::string> NotIgnored(const TWorkRepo& repo, const std::string& gitDir,
                                    const std::vector<std::string>& paths) {
  if (paths.empty()) return paths;
  // A named object, so that the file stays until the command has read it.
  const TPathListFile list(gitDir, paths);
  // Exit status 1 means nothing is ignored; any other failure keeps every path.
  const TGitResult checked = repo.Run("git check-ignore -z --no-index --stdin < " + list.Quoted() + " 2>/dev/null");
  const std::vector<std::string> ignored = checked ? SplitNul(checked.Output) : std::vector<std::string>{};
  std::vector<std::string> kept;
  for (const std::string& path : paths)
    if (!IsAtOrUnder(path, ignored)) kept.push_back(path);
  return kept;
}

std::vector<TMatchingRule> MatchingFolderRules(const TWorkRepo& repo, const std::string& gitDir,
                                               const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  const TPathListFile list(gitDir, paths);
  // Exit status 1 means no rule matches; any other failure matches none either.
  const TGitResult checked = repo.Run("git check-ignore -v -z --no-index --stdin < " + list.Quoted() + " 2>/dev/null");
  if (!checked) return {};
  // Four fields a path: the rule file, the line, the rule, the path.
  const std::vector<std::string> fields = SplitNul(checked.Output);
  const int chunkRules = ChunkedFileRuleLines(gitDir);
  std::vector<TMatchingRule> rules;
  // An incomplete group at the end is passed over: nine fields give two rules. The line number
  // only serves to recognize a chunked file's rule.
  for (std::size_t i = 0; i + 3 < fields.size(); i += 4)
    if (!IsChunkedFileRule(fields[i], fields[i + 1], chunkRules)) rules.push_back({fields[i], fields[i + 2], fields[i + 3]});
  return rules;
}

std::vector<std::string> NotIgnoredByFolderRules(const TWorkRepo& repo, const std::string& gitDir,
                                                 const std::vector<std::string>& paths) {
  std::vector<std::string> ignored;
  // With -v git also reports paths whose last match is a "!" rule, which are kept. SplitNul yields
  // no empty parts, so front() has a character to read.
  for (const TMatchingRule& rule : MatchingFolderRules(repo, gitDir, paths))
    if (rule.Rule.front() != '!') ignored.push_back(rule.Path);
  std::vector<std::string> kept;
  for (const std::string& path : paths)
    if (!IsAtOrUnder(path, ignored)) kept.push_back(path);
  return kept;
}

}  // namespace lanqi
