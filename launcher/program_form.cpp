#include "launcher/program_form.h"

#include <algorithm>
#include <string_view>

#include "backup/cli/backup_command.h"
#include "backup/run/daemon_link.h"
#include "core/app_def.h"
#include "library_cli/library_command.h"
#include "library_ui/admin_option.h"

namespace lanqi {

TProgramForm ProgramForm(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) return TProgramForm::Help;
  if (args.size() == 1 && args[0] == "--version") return TProgramForm::Version;
  if (IsBackupCommand(args)) return TProgramForm::BackupCommand;
  if (IsLibraryCommand(args)) return TProgramForm::LibraryCommand;
  if (args == std::vector<std::string>{OpenMaintainerArgument}) return TProgramForm::Maintainer;
  const bool onlyAdmin = std::all_of(args.begin(), args.end(), [](const std::string& arg) { return HasAdminOption({arg}); });
  return onlyAdmin ? TProgramForm::Launcher : TProgramForm::Misused;
}

std::string ProgramUsage() {
  static_assert(std::string_view(OpenMaintainerArgument) == "--backup-maintainer");
  return std::string("用法：\n"
                     "  lanqi-ops                      打开启动器\n"
                     "  lanqi-ops --admin              打开启动器，软件库维护为管理员模式\n"
                     "  lanqi-ops --backup-maintainer  只打开自动备份维护\n"
                     "  lanqi-ops --help               显示本说明\n"
                     "  lanqi-ops --version            显示版本\n") +
         LibraryCommandUsage + BackupCommandUsage;
}

std::string MisusedArgumentsText(const std::vector<std::string>& args) {
  std::string text = "不认识的参数：";
  for (const std::string& arg : args) text += (&arg == &args.front() ? "" : " ") + arg;
  return text + "\n" + ProgramUsage();
}

std::string ProgramVersion() { return std::string(AppTitle) + ' ' + BuildTime; }

}  // namespace lanqi
