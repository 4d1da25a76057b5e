// What a work folder holds that its backups do not: files left out by the ignore rules of the
// folder's content, links whose target lies outside it, names that differ only in letter case,
// and what cannot be read. Big files are stored in chunks, so no size is too large for either
// system's git. Reading it changes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backup/git/folder_walk.h"
#include "backup/git/work_repo.h"

namespace lanqi {

struct TContentReport {
  TGitResult Step;  // succeeded when the folder was read; else why it could not be
  // Each rule file other than the folder's own .gitignore, with the files its rules leave out.
  std::vector<std::pair<std::string, std::vector<std::string>>> IgnoredByRuleFile;
  std::vector<TFolderLink> OutsideLinks;
  std::vector<std::vector<std::string>> CaseClashes;  // each group: names equal but for case
  std::vector<std::string> Unreadable;
};

[[nodiscard]] TContentReport ReportContent(const TWorkRepo& repo);

// The report as log lines: a warning a kind of omission, or one line that nothing is left out.
struct TReportLine {
  bool Warning;
  std::string Text;
};
std::vector<TReportLine> ReportLines(const TContentReport& report);

}  // namespace lanqi
