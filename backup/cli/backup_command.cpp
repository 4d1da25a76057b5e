/*
 * Runs the backup commands of the command line, with results on out, reasons and notices on err,
 * and an exit code that tells wrong arguments from a failure. The arguments are checked in full
 * before the local database is opened; then the user's plan is looked up and its backups are
 * listed or restored from. A restore turns the given paths into stored form, picks a backup, reads
 * that backup's files and narrows them to the request. Only after these checks does RunRestore
 * start, so a mistyped path or time ends the command before it.
 */
#include "backup/cli/backup_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "backup/restore/backup_files.h"
#include "backup/cli/overview_command.h"
#include "backup/restore/plan_restore.h"
#include "core/busy_retry.h"
#include "core/console_port.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

constexpr const char* ListOption = "--list-backups";
constexpr const char* RestoreOption = "--restore";

// At holds the text as LatestBackupTime widened it, not as it was typed. Without it Restore takes
// the front entry of the history.
struct TRestoreArgs {
  std::optional<std::string> At;  // the latest backup time that may be taken, "yyyy-mm-dd hh:mm:ss"
  std::optional<std::string> To;
  bool Missing = false;
  std::vector<std::string> Paths;
};

// The positions are not compared with the length, so the caller checks the size first. The cast
// keeps bytes of non-ASCII text from reaching isdigit as negative values, for which it is
// undefined.
bool DigitsAt(const std::string& text, std::initializer_list<std::size_t> positions) {
  return std::all_of(positions.begin(), positions.end(),
                     [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; });
}

// "yyyy-mm-dd hh:mm" takes the whole minute, as a time read off the list without its seconds.
std::optional<std::string> LatestBackupTime(const std::string& text) {
  // This must come first: the fixed positions read below exist only in a text of 16 characters
  // (without seconds) or 19 (with them).
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  if (!DigitsAt(text, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15})) return std::nullopt;
  // "2024-05-01 10:30" becomes "2024-05-01 10:30:59", so a backup made at 10:30:42 is still within
  // the limit.
  if (text.size() == 16) return text + ":59";
  if (text[16] != ':' || !DigitsAt(text, {17, 18})) return std::nullopt;
  return text;
}

// An option's value, or why the arguments are wrong.
std::string TakeValue(const std::vector<std::string>& args, std::size_t& i, std::optional<std::string>& value) {
  const std::string option = args[i];
  if (value) return option + "只能给一次";
  // Moves the caller's index onto the value, so its loop goes on behind it. The value is taken as
  // it stands, even when it begins with "--".
  if (++i >= args.size()) return option + "后面缺少值";
  value = args[i];
  return "";
}

// Returns the reason the arguments are wrong, or empty text when they are right. args[0] is the
// command and args[1] the user, so options and paths start at 2.
std::string ParseRestoreArgs(const std::vector<std::string>& args, TRestoreArgs& parsed) {
  if (args.size() < 2 || args[1].empty()) return "缺少用户名";
  bool pathsOnly = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a bare "--" everything counts as a path, which is how a file whose name begins with
    // "--" can be asked for.
    if (pathsOnly || !arg.starts_with("--")) {
      parsed.Paths.push_back(arg);
    } else if (arg == "--") {
      pathsOnly = true;
    } else if (arg == "--missing") {
      parsed.Missing = true;
    } else if (arg == "--to") {
      if (std::string why = TakeValue(args, i, parsed.To); !why.empty()) return why;
    } else if (arg == "--at") {
      // parsed.At is to hold the widened time, so the raw value goes into a fresh variable.
      // TakeValue therefore cannot notice a repeated option here, and the check below does it.
      std::optional<std::string> at;
      if (std::string why = TakeValue(args, i, at); !why.empty()) return why;
      if (parsed.At) return "--at只能给一次";
      parsed.At = LatestBackupTime(*at);
      if (!parsed.At) return "时间\"" + *at + "\"不是yyyy-mm-dd hh:mm或yyyy-mm-dd hh:mm:ss的格式";
    } else {
      return "不认识的选项\"" + arg + "\"";
    }
  }
  return "";
}

// A path the user gave, as the backup stores it: relative to the work folder, "/" between names;
// "" for the whole folder. None when it lies outside the work folder.
std::optional<std::string> StoredPathOf(const std::string& given, const std::string& workFolder) {
  fs::path path = PathFromUtf8(given);
  if (path.is_absolute()) {
    // Compares names only and never looks at the disk, so a file that was deleted can still be
    // named. With the work folder "/w", "/w/D/F" gives "D/F" and "/x" gives "../x", which is
    // refused further down. An empty result means the two have no common root, such as two drives.
    path = path.lexically_normal().lexically_relative(PathFromUtf8(workFolder).lexically_normal());
    if (path.empty()) return std::nullopt;
  }
  std::string stored = PathToUtf8(path.lexically_normal().generic_u8string());
  while (!stored.empty() && stored.back() == '/') stored.pop_back();
  // "." is the work folder itself, which callers expect as empty text.
  if (stored == ".") stored.clear();
  // After normalising, a path that climbs out can only begin with "..". The slash in the test lets
  // a real name such as "..x" pass.
  if (stored == ".." || stored.starts_with("../")) return std::nullopt;
  return stored;
}

const TBkupPlan* FindPlan(const TBkupPlans& plans, const std::string& user, std::ostream& err) {
  const TBkupPlan* plan = plans.FindByUser(user);
  if (!plan) err << "这台电脑上没有用户\"" << user << "\"的备份计划\n";
  return plan;
}

// The plan's backups; false, with the reason on err, when there are none to read.
bool ReadBackups(const TBkupPlan& plan, const TAppConfig& config, TPlanBackups& backups, std::ostream& err) {
  backups = ReadPlanBackups(plan, TBkupServer::Read(config));
  if (backups.History.Source == THistorySource::Server) return true;
  // For the local repository this line is a notice and the command goes on; for other sources it
  // is the reason for the failure. On err it stays out of the listing.
  err << backups.History.SourceLine << '\n';
  return backups.History.Source == THistorySource::LocalRepository;
}

// An empty history prints nothing and still counts as done, whereas Restore fails on it. The clock
// mark is joined to the message, so the number of columns stays the same.
int ListBackups(const TBkupPlan& plan, const TAppConfig& config, std::ostream& out, std::ostream& err) {
  TPlanBackups backups;
  if (!ReadBackups(plan, config, backups, err)) return BackupCommandFailed;
  for (const auto& backup : backups.History.Backups)
    out << backup.Time << '\t' << backup.ChangedFiles << '\t' << backup.Message << (backup.ClockWrong ? WrongClockMark : "")
        << '\n';
  return BackupCommandDone;
}

int Restore(TdmLocalDB& localDB, const TBkupPlan& plan, const TRestoreArgs& args, const TAppConfig& config,
            std::ostream& out, std::ostream& err) {
  std::vector<std::string> storedPaths;
  for (const std::string& given : args.Paths) {
    const auto stored = StoredPathOf(given, plan.BkupPath);
    if (!stored) {
      err << "\"" << given << "\"不在工作文件目录\"" << plan.BkupPath << "\"中\n";
      return BackupCommandFailed;
    }
    storedPaths.push_back(*stored);
  }
  TPlanBackups backups;
  if (!ReadBackups(plan, config, backups, err)) return BackupCommandFailed;
  const auto& found = backups.History.Backups;
  // Points into backups, which therefore has to stay unchanged until the request has copied the
  // record.
  const TBackupRecord* backup = args.At ? BackupAt(found, *args.At) : found.empty() ? nullptr : &found.front();
  if (!backup) {
    // An empty history read from the local repository does not prove that there are no backups, so
    // that message asks to try again with the server in reach.
    if (args.At && !found.empty())
      err << "在" << *args.At << "或更早没有备份\n";
    else
      err << (backups.History.Source == THistorySource::Server ? "还没有备份" : "本机没有读到备份，请在能连接备份服务器时再试")
          << '\n';
    return BackupCommandFailed;
  }
  TRestoreRequest request{plan.UserName, plan.BkupPath, backups.RepoFolder, *backup, {}, plan.BkupPath, backups.RemoteUrl};
  // A relative folder is resolved against the current directory of the command, not against the
  // work folder.
  if (args.To) request.Destination = PathToUtf8(fs::absolute(PathFromUtf8(*args.To)));
  const TBackupFiles files = ReadPlanBackupFiles(backups, backup->Commit, request.Destination);
  if (!files.Read) {
    err << "读取" << backup->Time << "的备份失败：" << files.Output << '\n';
    return BackupCommandFailed;
  }
  request.RepoFolder = files.RepoFolder;
  // Each path is looked up on its own: in one joint lookup, a path without files would go
  // unnoticed beside others that match.
  for (const std::string& path : storedPaths)
    if (FilesUnder(files.Files, {path}).empty()) {
      err << backup->Time << "的备份中没有\"" << path << "\"\n";
      return BackupCommandFailed;
    }
  request.Files = FilesUnder(files.Files, storedPaths);
  // Comes after the lookup above, so a path whose files are all still present is not reported as
  // absent from the backup.
  if (args.Missing) request.Files = MissingFiles(request.Files);

  TConsolePort port(err);
  TDaemonLink daemon(localDB, port, [](const std::string&) { return std::string(); });
  const auto outcome = RunRestore(daemon, localDB, request, {});
  if (!outcome) {
    err << DaemonBusyText << '\n';
    return BackupCommandFailed;
  }
  // Files already restored are listed even when others failed; the exit code judges the outcome as
  // a whole.
  for (const auto& file : outcome->Written) out << "已恢复\t" << file << '\n';
  for (const auto& [file, aside] : outcome->KeptAside) out << "已改名保留\t" << file << '\t' << aside << '\n';
  for (const auto& [path, why] : outcome->Failed) err << "未能恢复\t" << path << '\t' << why << '\n';
  out << RestoreOutcomeLine(request, *outcome) << '\n';
  return outcome->Succeeded() ? BackupCommandDone : BackupCommandFailed;
}

}  // namespace

bool IsBackupCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == ListOption || args[0] == RestoreOption || args[0] == OverviewOption);
}

int RunBackupCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                     std::ostream& err) {
  TRestoreArgs restoreArgs;
  std::string misuse;
  if (args.empty() || !IsBackupCommand(args))
    misuse = "不认识的命令";
  else if (args[0] == OverviewOption)
    misuse = args.size() == 1 || (args.size() == 2 && args[1] == "--header") ? "" : "--backup-overview只接受--header";
  else if (args[0] == ListOption)
    misuse = args.size() == 2 && !args[1].empty() ? "" : "--list-backups只需要一个用户名";
  else
    misuse = ParseRestoreArgs(args, restoreArgs);
  if (!misuse.empty()) {
    err << misuse << "\n用法：\n" << BackupCommandUsage;
    return BackupCommandMisused;
  }
  // Stays in force until this function returns, so it covers the overview command as well.
  const TBusyRetryScope retries(CommandLineRetryTime, [&err](const std::string& line) { err << line << '\n'; });
  if (args[0] == OverviewOption) return RunOverviewCommand(config, out, err, args.size() == 2);
  try {
    TdmLocalDB localDB;
    const TBkupPlans plans(localDB, false);
    // args[1] exists here, because the checks above refuse both remaining commands without a user
    // name.
    const TBkupPlan* plan = FindPlan(plans, args[1], err);
    if (!plan) return BackupCommandFailed;
    return args[0] == ListOption ? ListBackups(*plan, config, out, err)
                                 : Restore(localDB, *plan, restoreArgs, config, out, err);
  } catch (const std::exception& e) {
    err << e.what() << '\n';
    return BackupCommandFailed;
  }
}

}  // namespace lanqi
