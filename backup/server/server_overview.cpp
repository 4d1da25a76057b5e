/*
 * Turns the server's listing into one record per user and judges how old each backup is.
 * ReadServerOverview hands the command's output to ParseServerOverview, which takes records only
 * between the start and end lines and reports success only once the end line has come. The age
 * functions take the current time as an argument, so one reading of the clock can serve a whole
 * list.
 */
#include "backup/server/server_overview.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <sstream>

#include "backup/git/failure_advice.h"
#include "backup/git/os_utils.h"
#include "backup/protocol/server_commands.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// Fields as the record holds them, empty ones kept.
std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> fields;
  std::istringstream stream(record);
  for (std::string field; std::getline(stream, field, OverviewFieldMark);) fields.push_back(field);
  // getline yields no field after a final mark: with "|" as the mark, "a|b|" would give two
  // fields, and this adds the empty third.
  if (!record.empty() && record.back() == OverviewFieldMark) fields.emplace_back();
  return fields;
}

template <class T>
bool ParseNumber(const std::string& text, T& value) {
  // The whole text must be a number: "12" passes, "12K" and empty text do not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "user<US>backups<US>KiB<US>run time<US>commit time<US>subject": the run time is empty without a
// trace, the last two without a backup.
bool ParseUser(const std::string& record, TServerUser& user) {
  const auto fields = Fields(record);
  if (fields.size() < 4 || fields[0].empty()) return false;
  user.UserName = fields[0];
  std::uint64_t kib = 0;
  if (!ParseNumber(fields[1], user.Backups) || !ParseNumber(fields[2], kib)) return false;
  user.SizeBytes = kib * 1024;
  if (!fields[3].empty() && !ParseNumber(fields[3], user.NewestRunTime)) return false;
  // The commit time, not the number of backups, decides whether the user has one.
  if (fields.size() > 4 && !fields[4].empty()) {
    if (!ParseNumber(fields[4], user.NewestChangeTime)) return false;
    user.HasBackup = true;
    // A subject may itself contain the mark, so fields from the sixth on are joined again with it.
    for (std::size_t i = 5; i < fields.size(); ++i) user.NewestMessage += (i > 5 ? std::string(1, OverviewFieldMark) : "") + fields[i];
  }
  return true;
}

}  // namespace

TServerOverview ParseServerOverview(const std::string& output) {
  TServerOverview overview;
  std::istringstream lines(output);
  bool started = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Text before the start line, such as a login message, is ignored, and a repeated start line
    // begins the list anew.
    if (line == OverviewStartLine) {
      started = true;
      overview.Users.clear();
    } else if (started && line == OverviewEndLine) {
      overview.Read = true;
      return overview;
    } else if (started && !line.empty() && line.front() == OverviewRecordMark) {
      TServerUser user;
      // A record that cannot be parsed is skipped without spoiling the rest.
      if (ParseUser(line.substr(1), user)) overview.Users.push_back(std::move(user));
    }
  }
  // Without the end line the list may be cut short, so no users are returned rather than some.
  overview.Users.clear();
  overview.Output = started ? "服务器的回答不完整" : "服务器没有列出备份库";
  return overview;
}

TServerOverview ReadServerOverview(const TBkupServer& server) {
  if (!IsGitInstalled()) return {false, "这台电脑尚未安装Git软件，无法连接备份服务器", {}};
  const TGitResult listed = RunInGitBash(
      "", SshCommand(FixedServerAlias, ServerCommandLine(TServerCommand::ListUsers, TServerCommandValues::Of(server.Path))));
  TServerOverview overview = ParseServerOverview(listed.Output);
  // A complete listing counts even if the command reported failure. If the command succeeded but
  // the listing is incomplete, the parser's reason stands.
  if (!listed && !overview.Read) overview.Output = WithFailureAdvice("读取备份服务器失败：" + LastLine(listed.Output));
  return overview;
}

void SortOldestFirst(std::vector<TServerUser>& users) {
  std::stable_sort(users.begin(), users.end(), [](const TServerUser& a, const TServerUser& b) {
    if (a.HasBackup != b.HasBackup) return !a.HasBackup;
    return a.NewestBackupTime() < b.NewestBackupTime();
  });
}

std::int64_t NowUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// -1 means no backup. A backup time ahead of this clock counts as 0 days, and 47 hours count as 1.
int BackupAgeDays(const TServerUser& user, std::int64_t now) {
  return user.HasBackup ? static_cast<int>(std::max<std::int64_t>(0, now - user.NewestBackupTime()) / SecondsPerDay)
                        : -1;
}

// Compares seconds, not whole days: with a limit of 3, a backup aged 3 days and 1 second is past
// it, though BackupAgeDays still gives 3.
bool IsPastWarningAge(const TServerUser& user, int warningDays, std::int64_t now) {
  return !user.HasBackup || now - user.NewestBackupTime() > static_cast<std::int64_t>(warningDays) * SecondsPerDay;
}

}  // namespace lanqi
