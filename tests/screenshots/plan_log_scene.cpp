/*
 * Runs three backups of one plan and turns the rows they log into lines that can be stored in a
 * file and shown with another folder. The folder's path becomes a mark when the lines are
 * collected, so lines saved by WriteLogLines can be read elsewhere by ReadLogLines and given a
 * folder by ShownAt. The runs share one work folder and repository, so each starts from what the
 * one before left.
 */
#include "tests/screenshots/plan_log_scene.h"

#include <fstream>
#include <sstream>

#include "backup/plans/bkup_plan.h"
#include "backup/run/repo_check.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// The work folder in the lines, until they are shown.
constexpr const char* FolderMark = "{工作文件目录}";

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TLogLines RunRealBackups(TAppConfig& config, TdmLocalDB& localDB, TUserPort& port, const fs::path& home,
                         const std::string& userName) {
  const fs::path work = home / PathFromUtf8(userName + "的工作文件");
  fs::create_directories(work);
  Write(work / PathFromUtf8("报告.docx"), std::string(48213, 'a'));
  TBkupPlan plan;
  plan.UserName = userName;
  plan.BkupPath = PathToUtf8(work);
  TBkupRepoCheck check(config, port);
  check.CheckPlan(&plan);
  // Cleared after the check, so the rows collected below come from the three runs.
  localDB.DeleteBkupLogFile();
  const std::string message = "桌面守卫自动执行的备份";

  Write(work / PathFromUtf8("预算.xlsx"), std::string(20480, 'b'));
  plan.RunBackup(localDB, check.Server(), message);
  // The disk of the folder unplugged.
  const fs::path away = work.string() + "-away";
  // With the folder renamed, plan.BkupPath names nothing during this run; renaming it back
  // restores the same repository for the next.
  fs::rename(work, away);
  plan.RunBackup(localDB, check.Server(), message);
  fs::rename(away, work);
  // A backup stopped mid-way (the computer switched off) left Git's lock behind.
  Write(work / ".git" / "index.lock", "");
  Write(work / PathFromUtf8("报告.docx"), std::string(51920, 'A'));
  plan.RunBackup(localDB, check.Server(), message);

  auto log = CloneTable(localDB.mdsBkupLog);
  OpenTable(*log);
  const TMemTable& table = log->Table;
  const int user = table.FieldIndex("user_name"), level = table.FieldIndex("log_level"), text = table.FieldIndex("log_text");
  TLogLines lines;
  for (std::size_t i = 0; i < table.RecordCount(); ++i)
    if (table.GetText(i, user) == userName)
      lines.emplace_back(static_cast<TLogLevel>(table.GetInteger(i, level)),
                         Replaced(table.GetText(i, text), plan.BkupPath, FolderMark));
  return lines;
}

// The mark followed by a slash must go first, since replacing the bare mark would use up both. For
// C:\w, the mark in "mark/a" gives C:/w/a, while a mark standing alone gives C:\w.
TLogLines ShownAt(const TLogLines& lines, const std::string& folder) {
  const std::string slashed = Replaced(folder, "\\", "/");
  TLogLines shown;
  for (const auto& [level, text] : lines)
    shown.emplace_back(level, Replaced(Replaced(text, FolderMark + std::string("/"), slashed + "/"), FolderMark, folder));
  return shown;
}

void WriteLogLines(const TLogLines& lines, const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // One entry per line, level number before the tab, so a text must hold no line break.
  for (const auto& [level, text] : lines) out << static_cast<int>(level) << '\t' << text << '\n';
}

TLogLines ReadLogLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  TLogLines lines;
  for (std::string line; std::getline(in, line);) {
    // Only the first tab separates, so a text may contain tabs; a line without one is skipped.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) lines.emplace_back(static_cast<TLogLevel>(std::stoi(line.substr(0, tab))), line.substr(tab + 1));
  }
  return lines;
}

}  // namespace lanqi
