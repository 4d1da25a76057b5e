// Start-up and exit of the program, in the order the shared objects depend on each other.
#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <memory>

#include "core/app_cfg.h"
#include "core/app_def.h"
#include "backup/cli/backup_command.h"
#include "backup_ui/fm_autobkup_maintainer.h"
#include "core/guarded_call.h"
#include "library/dm.h"
#include "library_cli/library_command.h"
#include "backup/store/dm_localdb.h"
#include "launcher/fm_main.h"
#include "launcher/program_form.h"
#include "launcher/qt_translation.h"
#include "launcher/qt_user_port.h"
#include "platform/folders.h"
#include "platform/processes.h"

using namespace lanqi;

int main(int argc, char* argv[]) {
  InitAppFolders();

  std::unique_ptr<TAppConfig> AppConfig;
  std::string configFailure;
  try {
    AppConfig = std::make_unique<TAppConfig>(AppConfigFileName(), false);
  } catch (const std::exception& e) {
    configFailure = e.what();
  }

  // The commands, the usage and the version answer before any window toolkit starts: without a
  // display, for a remote shell or a script.
  std::vector<std::string> args = ProgramArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  const TProgramForm form = ProgramForm(args);
  // A key written twice counts by its first line; whoever reads the file is told so.
  const std::string duplicateKeys = AppConfig ? AppConfig->DuplicateKeysText() : "";
  const auto headless = [&](int failed, const auto& run) {
    UseParentConsole();
    if (!AppConfig) {
      std::cerr << configFailure << '\n';
      return failed;
    }
    if (!duplicateKeys.empty()) std::cerr << duplicateKeys << '\n';
    return run(*AppConfig);
  };
  switch (form) {
    case TProgramForm::Help:
      UseParentConsole();
      std::cout << ProgramUsage();
      return ProgramAnswered;
    case TProgramForm::Version:
      UseParentConsole();
      std::cout << ProgramVersion() << '\n';
      return ProgramAnswered;
    case TProgramForm::Misused:
      UseParentConsole();
      std::cerr << MisusedArgumentsText(args);
      return ProgramMisused;
    case TProgramForm::BackupCommand:
      return headless(BackupCommandFailed,
                      [&](const TAppConfig& config) { return RunBackupCommand(args, config, std::cout, std::cerr); });
    case TProgramForm::LibraryCommand:
      return headless(LibraryCommandFailed,
                      [&](const TAppConfig& config) { return RunLibraryCommand(args, config, std::cout, std::cerr); });
    case TProgramForm::Launcher:
    case TProgramForm::Maintainer:
      break;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(AppTitle);
  InstallChineseTranslation();
  if (!AppConfig) {
    std::cerr << configFailure << '\n';
    QMessageBox::critical(nullptr, AppTitle, QString::fromStdString(configFailure + "\n程序无法启动。"));
    return 1;
  }
  if (!duplicateKeys.empty()) QMessageBox::warning(nullptr, AppTitle, QString::fromStdString(duplicateKeys));

  TQtUserPort userPort;
  auto dmLocalDB = std::make_unique<TdmLocalDB>();
  auto fmDM = std::make_unique<TfmDM>(*AppConfig);
  std::unique_ptr<TfmMain> fmMain;
  int exitCode = 0;
  if (form == TProgramForm::Maintainer) {
    // From the daemon's warning on the desktop: the maintainer alone, as the launcher opens it.
    RunGuarded(userPort, [&] { ShowAutoBkupMaintainer(*fmDM, *dmLocalDB, *AppConfig, userPort); });
  } else {
    fmMain = std::make_unique<TfmMain>(*fmDM, *dmLocalDB, *AppConfig, userPort);
    fmMain->show();
    exitCode = application.exec();
  }

  // The configuration is written before anything else goes; then the objects go in reverse.
  AppConfig.reset();
  fmMain.reset();
  fmDM.reset();
  dmLocalDB.reset();
  return exitCode;
}
