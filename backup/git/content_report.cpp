/*
 * Builds a report of what the backups miss or may lose, then words it as log lines. ReportContent
 * joins git's listing with a walk of the folder into one sorted list without duplicates, and the
 * checks for links, readability and letter case all work on that list. Files that rules leave out
 * come from a second listing, since the first omits them. ReportLines reads Step before anything
 * else, because a failed listing leaves the other fields empty.
 */
#include "backup/git/content_report.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/utf8_path.h"
#include "backup/chunks/chunked_path.h"
#include "platform/files.h"
#include "backup/git/git_path_lists.h"
#include "backup/git/stage_folder.h"

namespace lanqi {

namespace {

// The folder's own rule file, written with the plan: what it leaves out is meant to be.
constexpr const char* OwnRuleFile = ".gitignore";

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can give for UTF-8 bytes.
std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The files that rules of the folder leave out, by the rule file that does it.
std::vector<std::pair<std::string, std::vector<std::string>>> IgnoredByRuleFile(const TWorkRepo& repo,
                                                                                  const std::string& gitDir) {
  // Unread, nothing is reported as left out by a rule.
  const TGitResult listed = repo.Run("git ls-files -z -o -i --exclude-standard 2>/dev/null");
  const std::vector<std::string> ignored = listed ? SplitNul(listed.Output) : std::vector<std::string>{};
  // Being a map, it also gives the report a fixed order, by the rule file's name.
  std::map<std::string, std::vector<std::string>> byFile;
  for (const TMatchingRule& rule : MatchingFolderRules(repo, gitDir, ignored))
    if (rule.RuleFile != OwnRuleFile) byFile[rule.RuleFile].push_back(rule.Path);
  return {byFile.begin(), byFile.end()};
}

// Groups of backed-up paths (and their folders) that the other system would take for one.
std::vector<std::vector<std::string>> CaseClashes(const std::vector<std::string>& files) {
  // Each path is filed under its lower-case form, folders included. "Docs/a.txt" and "docs/b.txt"
  // put "Docs" and "docs" under "docs", which makes a clash although the two files themselves do
  // not collide.
  std::map<std::string, std::vector<std::string>> byLower;
  std::set<std::string> seen;
  for (const std::string& file : files)
    for (std::size_t end = file.find('/');; end = file.find('/', end + 1)) {
      const std::string path = file.substr(0, end);
      // A folder turns up once for each file in it; without seen, "docs" holding two files would
      // be counted as clashing with itself.
      if (seen.insert(path).second) byLower[LowerAscii(path)].push_back(path);
      // The last round takes the whole path. It must stop here: npos + 1 wraps to 0, and the
      // search would begin again.
      if (end == std::string::npos) break;
    }
  std::vector<std::vector<std::string>> clashes;
  for (auto& [lower, paths] : byLower)
    if (paths.size() > 1) clashes.push_back(paths);
  return clashes;
}

}  // namespace

TContentReport ReportContent(const TWorkRepo& repo) {
  TContentReport report;
  const std::string gitDir = repo.GitDirPath();
  if (gitDir.empty()) {
    report.Step = TGitResult::Failure("无法读取本地备份库");
    return report;
  }
  // With -z names come unquoted and split at NUL, so blanks, line breaks and Chinese letters
  // survive.
  const TGitResult listed = repo.Run("git ls-files -z -c -o --exclude-standard 2>/dev/null");
  if (!listed) {
    report.Step = listed;
    return report;
  }
  // Chunked files as the files they are, whether backed up already (their chunk trees) or not.
  const TFolderWalk walk = WalkFolder(repo.Folder());
  std::vector<std::string> files = NotIgnoredByFolderRules(repo, gitDir, walk.ChunkedFiles);
  // The many stored paths of one chunk tree give the same file name, hence the removal of
  // duplicates below. The sort before it serves that as well as the binary search for links.
  for (const std::string& file : SplitNul(listed.Output)) files.push_back(ReadStoredPath(file).Path);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());

  // Folders go in before the files are tested, so that a locked folder is reported once and not
  // again for each file in it.
  report.Unreadable = NotIgnored(repo, gitDir, walk.UnreadableFolders);
  for (const TFolderLink& link : walk.OutsideLinks)
    if (std::binary_search(files.begin(), files.end(), link.Path)) report.OutsideLinks.push_back(link);
  for (const std::string& file : files) {
    if (IsAtOrUnder(file, report.Unreadable)) continue;
    const std::string full = repo.Folder() + "/" + file;
    // Links are passed over here, as their own content is backed up whether or not the target can
    // be read.
    if (IsPlainFile(full) && !CanReadFile(full)) report.Unreadable.push_back(file);
  }
  report.CaseClashes = CaseClashes(files);
  report.IgnoredByRuleFile = IgnoredByRuleFile(repo, gitDir);
  report.Step = TGitResult::Done(listed.Command);
  return report;
}

std::vector<TReportLine> ReportLines(const TContentReport& report) {
  if (!report.Step) return {{true, "无法检查备份文件夹中的文件：" + report.Step.Output}};
  std::vector<TReportLine> lines;
  for (const auto& [ruleFile, files] : report.IgnoredByRuleFile)
    lines.push_back({true, "\"" + ruleFile + "\"中的规则使" + std::to_string(files.size()) + "个文件不被备份：" +
                               FirstNamesAndCount(files)});
  if (!report.OutsideLinks.empty()) {
    std::vector<std::string> links;
    for (const TFolderLink& link : report.OutsideLinks) links.push_back(link.Path + " -> " + link.Target);
    lines.push_back({true, "以下链接指向备份文件夹以外，备份只保存链接本身，不保存它指向的内容：" + FirstNamesAndCount(links)});
  }
  if (!report.CaseClashes.empty()) {
    std::vector<std::string> groups;
    for (const auto& group : report.CaseClashes) {
      std::string names;
      for (const std::string& name : group) names += (names.empty() ? "" : "与") + name;
      groups.push_back(names);
    }
    lines.push_back({true, "以下名称只有字母大小写不同，在Windows上只能保留其中一个：" + FirstNamesAndCount(groups)});
  }
  if (!report.Unreadable.empty())
    lines.push_back({true, "以下文件或文件夹无法读取（被其他程序占用或没有权限），不能备份：" + FirstNamesAndCount(report.Unreadable)});
  // Reached with no lines only if no kind of omission was found, so this sentence never stands
  // beside a warning.
  if (lines.empty()) lines.push_back({false, "备份文件夹中的文件都会被完整备份"});
  return lines;
}

}  // namespace lanqi
