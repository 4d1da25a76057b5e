// Lists of paths between git and this program: read NUL-separated (no quoting, any name), and
// handed to git in a file of the repository's own folder, since no command line holds them all.
#pragma once

#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

// The parts of git's NUL-separated output.
std::vector<std::string> SplitNul(const std::string& text);

// A file in the repository's folder holding one path a line, NUL-separated; removed when done.
class TPathListFile {
 public:
  TPathListFile(const std::string& gitDir, const std::vector<std::string>& lines,
                const std::string& name = "lanqi-backup-paths");
  ~TPathListFile();
  TPathListFile(const TPathListFile&) = delete;
  TPathListFile& operator=(const TPathListFile&) = delete;

  bool Written() const { return FWritten; }
  // The options that make git take its pathspecs from the file.
  std::string PathspecOptions() const;
  // The file's name for the shell.
  std::string Quoted() const;

 private:
  std::string FPath;
  bool FWritten = false;
};

// The paths that no ignore rule of the folder (its .gitignore files, the repository's own
// exclude file) excludes, nor lie in a folder that one excludes.
std::vector<std::string> NotIgnored(const TWorkRepo& repo, const std::string& gitDir,
                                    const std::vector<std::string>& paths);

// The same, where the rules that keep chunked files out of git's staging do not count.
std::vector<std::string> NotIgnoredByFolderRules(const TWorkRepo& repo, const std::string& gitDir,
                                                 const std::vector<std::string>& paths);

// For each of paths that a rule matches, the last rule that does (as `git check-ignore -v`
// tells; a rule beginning with "!" keeps the path), leaving out the rules that keep chunked
// files out of git's staging.
struct TMatchingRule {
  std::string RuleFile, Rule, Path;
};
std::vector<TMatchingRule> MatchingFolderRules(const TWorkRepo& repo, const std::string& gitDir,
                                               const std::vector<std::string>& paths);

}  // namespace lanqi
