/*
 * Prints the server's users as tab-separated lines and turns the age of their backups into an exit
 * code. RunOverviewCommand gathers the listing, the warning age and the current time;
 * PrintOverview works from these values alone, without reading the clock itself.
 */
#include "backup/cli/overview_command.h"

#include "backup/plans/backup_age.h"
#include "platform/machine.h"

namespace lanqi {

int PrintOverview(TServerOverview overview, int warningDays, std::int64_t now, std::ostream& out, std::ostream& err,
                  bool header) {
  // Nothing goes to out in this case, not even the header.
  if (!overview.Read) {
    err << overview.Output << '\n';
    return OverviewServerUnread;
  }
  SortOldestFirst(overview.Users);
  if (header) out << "用户\t最新备份\t距今天数\t备份数\t占用字节\t最新变化\n";
  int code = OverviewAllRecent;
  for (const TServerUser& user : overview.Users) {
    out << user.UserName << '\t' << (user.HasBackup ? FormatLocalDateTime(user.NewestBackupTime()) : "-") << '\t'
        << (user.HasBackup ? std::to_string(BackupAgeDays(user, now)) : "-") << '\t' << user.Backups << '\t'
        << user.SizeBytes << '\t' << (user.HasBackup ? FormatLocalDateTime(user.NewestChangeTime) : "-") << '\n';
    // One user past the age settles the code; later users never set it back.
    if (IsPastWarningAge(user, warningDays, now)) code = OverviewSomePastWarningAge;
  }
  return code;
}

int RunOverviewCommand(const TAppConfig& config, std::ostream& out, std::ostream& err, bool header) {
  return PrintOverview(ReadServerOverview(TBkupServer::Read(config)), BackupWarningDays(config), NowUnixSeconds(), out,
                       err, header);
}

}  // namespace lanqi
