// Renders the windows offscreen into PNG files: lanqi-screenshots OUTPUT-FOLDER PLAN-LOG
// The plans page shows the lines of real backups; the Linux build makes them and writes them to
// PLAN-LOG, the Windows build reads them from there.
// The software manager is shown over a small seeded library on the server named by LANQI_DB_*
// (scripts/screenshots starts a private one); its tables are emptied first.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <iostream>

#include "backup/plans/bkup_plan.h"
#include "backup/setup/git_setup.h"
#include "backup/git/os_utils.h"
#include "backup/run/repo_check.h"
#include "backup/protocol/shell_quote.h"
#include "backup_ui/fm_autobkup_maintainer.h"
#include "backup_ui/fm_restore_files.h"
#include "backup_ui/overview_page.h"
#include "core/app_cfg.h"
#include "core/app_def.h"
#include "core/utf8_path.h"
#include "launcher/fm_main.h"
#include "launcher/qt_translation.h"
#include "library/dm.h"
#include "library_ui/dlg_audit_record.h"
#include "library_ui/dlg_upload.h"
#include "library_ui/fm_software_manager.h"
#include "ui_common/progress_panel.h"
#include "tests/support/app_data_home.h"
#include "tests/support/backup_server_home.h"
#include "tests/support/env_guard.h"
#include "tests/support/find_child.h"
#include "tests/support/qt_wait.h"
#include "tests/support/library_fixture.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/user_profile.h"
#include "tests/screenshots/plan_log_scene.h"

using namespace lanqi;
using test::Child;
namespace fs = std::filesystem;

namespace {

bool SaveWindow(QWidget& window, const QDir& folder, const QString& name) {
  window.show();
  QApplication::processEvents();
  QString path = folder.filePath(name);
  bool saved = window.grab().save(path);
  std::cout << (saved ? "wrote " : "FAILED ") << path.toStdString() << '\n';
  return saved;
}

void SeedLibrary(TDBConnection& connection, TUserPort& port, const QDir& folder) {
  connection.Execute("delete from software_title");
  struct TEntry {
    const char* Name;
    int Major, Minor, Rev;
    const char* Platform;
    std::vector<std::string> Tags;
    std::size_t Size;
  };
  const TEntry entries[] = {
      {"Git", 2, 43, 0, "Win64", {"开发", "必装"}, 3 << 20},
      {"Git", 2, 39, 2, "Win32", {"开发"}, 2 << 20},
      {"WPS Office", 12, 1, 0, "Win64", {"办公", "必装"}, 5 << 20},
      {"putty", 0, 78, 0, "Win32", {"网络", "运维"}, 1 << 20},
      {"code", 1, 85, 1, "Ubuntu/Debian", {"开发"}, 4 << 20},
      {"打印机驱动", 3, 2, 0, "Win64", {}, 700 << 10},
  };
  const std::string file = folder.filePath("seed.bin").toStdString();
  for (const auto& entry : entries) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(entry.Size, 'x');
    TSoftwareRec record;
    record.sw_name = entry.Name;
    record.SetVersion(entry.Major, entry.Minor, entry.Rev);
    record.target_platform = entry.Platform;
    record.file_name = std::string(entry.Name) + "-setup.exe";
    record.local_file = file;
    record.tags = entry.Tags;
    record.Save(connection, port);
  }
  QFile::remove(QString::fromStdString(file));
}

bool SaveManager(const QDir& folder, TUserPort& port) {
  QString configPath = folder.filePath("screenshots.cfg");
  test::WriteTestConfig(configPath.toStdString());
  TAppConfig config(configPath.toStdString(), false);
  TfmDM dm(config);
  dm.LoadClientLibrary();
  TDBParams params;
  config.ReadDBParams(params);
  dm.AppDB.SetParams(params);
  EnsureConnected(dm.AppDB);
  SeedLibrary(dm.AppDB, port, folder);
  CloseConnection(dm.AppDB);

  TfmSoftwareManager manager(dm, port, true);
  manager.show();
  test::ProcessEventsUntil([&] { return Child<QLabel>(manager, "PanelDB").text() == "数据库连接成功"; }, 15000);
  test::ProcessEventsUntil([&] { return !manager.Busy(); }, 15000);
  manager.setWindowState(Qt::WindowNoState);
  manager.resize(1280, 560);
  Child<TProgressPanel>(manager, "PanelProgress").SetProgress("正在下载软件", 45);
  bool saved = SaveWindow(manager, folder, "software_manager.png");
  TdlgAuditRecord record(dm.AppDB, port, std::nullopt, "");
  test::ProcessEventsUntil([&] { return !record.Reading(); }, 15000);
  record.resize(1280, 360);
  saved = SaveWindow(record, folder, "audit_record.png") && saved;
  QFile::remove(configPath);
  return saved;
}

// A downloaded installer where the technician's system keeps downloads.
#ifdef _WIN32
constexpr const char* SampleInstaller = "C:\\Users\\tech\\Downloads\\Git-2.43.0-64-bit.exe";
#else
constexpr const char* SampleInstaller = "/home/tech/下载/Git-2.43.0-64-bit.exe";
#endif

bool SaveUploadDialog(const QDir& folder, TUserPort& port) {
  TdlgUpload dialog(port);
  dialog.setWindowTitle("上传软件");
  dialog.SetTagList({"办公", "必装", "开发", "网络", "运维"});
  Child<QLineEdit>(dialog, "leFileName").setText(SampleInstaller);
  Child<QLineEdit>(dialog, "leSWName").setText("Git");
  Child<QSpinBox>(dialog, "speMainVer").setValue(2);
  Child<QSpinBox>(dialog, "speSubVer").setValue(43);
  dialog.SetPlatformIndex(0);
  Child<QListWidget>(dialog, "clbTags").item(1)->setCheckState(Qt::Checked);
  Child<QListWidget>(dialog, "clbTags").item(2)->setCheckState(Qt::Checked);
  return SaveWindow(dialog, folder, "upload_dialog.png");
}

// Where a user's work lies on a desktop of the office, as the pictures show it.
std::string UserWorkFolder(const std::string& userName) {
#ifdef _WIN32
  return "C:\\Users\\" + userName + "\\工作文件";
#else
  return "/home/" + userName + "/工作文件";
#endif
}

// The lines of the backup log: made by real backups on Linux, read from planLog on Windows.
TLogLines PlanLogLines([[maybe_unused]] TdmLocalDB& localDB, [[maybe_unused]] TUserPort& port,
                       [[maybe_unused]] const fs::path& home, const fs::path& planLog) {
#ifdef _WIN32
  return ReadLogLines(planLog);
#else
  test::PrepareBackupServerHome(home);
  TAppConfig config(PathToUtf8(home / "runs.cfg"), false);
  config.SetValue("服务器上的备份路径", PathToUtf8(home / "server"));
  fs::create_directories(home / "server");
  const TLogLines lines = RunRealBackups(config, localDB, port, home, "张三");
  WriteLogLines(lines, planLog);
  return lines;
#endif
}

// The maintainer over a few plans and the log lines of real backups, and its Git page.
bool RenderMaintainer(const QDir& folder, TUserPort& port, TfmDM& dm, const fs::path& home, const fs::path& planLog) {
  TdmLocalDB localDB;
  const TLogLines lines = ShownAt(PlanLogLines(localDB, port, home, planLog), UserWorkFolder("张三"));
  if (lines.empty()) {
    std::cout << "FAILED: no lines of real backups for the plans page\n";
    return false;
  }
  localDB.DeleteBkupLogFile();
  for (const auto& [level, text] : lines) localDB.AddBkupLog("张三", level, text);
  {
    TBkupPlans plans(localDB, false);
    const std::pair<const char*, double> entries[] = {{"张三", 13.5 / 24}, {"李四", 14.25 / 24}, {"王五", 15.0 / 24}};
    for (const auto& [name, time] : entries) {
      auto plan = std::make_unique<TBkupPlan>();
      plan->UserName = name;
      plan->BkupPath = UserWorkFolder(name);
      plan->BkupTime = time;
      plans.Add(std::move(plan));
    }
    plans.Save();
    localDB.SaveBkupResult("张三", localDB.Now() - 0.2, erSucceeded);
    // 王五's backups stopped five days ago: the list marks it.
    localDB.SaveBkupResult("王五", localDB.Now() - 5.1, erSucceeded);
    localDB.SaveBkupResult("王五", localDB.Now() - 0.3, erFailed);
  }
  const QString homeText = QString::fromStdString(PathToUtf8(home));
  TAppConfig config((homeText + "/maintainer.cfg").toStdString(), false);
  config.SetValue("备份身份邮箱", "backup@example.invalid");
  config.SetValue("备份服务器局域网地址", "192.168.1.20");
  config.SetValue("备份服务器外网地址", "backup.example.invalid");
  config.SetValue("备份服务器主机公钥", std::string(140, 'A'));
  const std::string key = QDir::toNativeSeparators(homeText + "/key").toStdString();
  std::ofstream(PathFromUtf8(key)) << "key";
  config.SetValue("备份服务器密钥文件", key);

  TfmAutoBkupMaintainer window(dm, localDB, config, port);
  window.show();
  test::ProcessEventsUntil([&] { return !window.Busy(); }, 60000);
  window.setWindowState(Qt::WindowNoState);
  window.resize(1100, 780);
  Child<QTabWidget>(window, "pc").setCurrentWidget(&Child<QWidget>(window, "tsBkupPlan"));
  window.LogInfo(">>> 开始检查\"张三\"的备份计划");
  window.LogSucc("本地仓库与服务器一致，\"张三\"的备份计划没有问题");
  bool saved = SaveWindow(window, folder, "maintainer_plans.png");
  auto& gitPage = Child<QWidget>(window, "tsGit");
  Child<QTabWidget>(window, "pc").setCurrentWidget(&gitPage);
  // The steps run with the Git this computer has; without one the page is shown as it opens.
  if (DetectInstalledGit().Present()) Child<QToolButton>(window, "sbtConfigGit").click();
  Child<QTabWidget>(window, "pc").setCurrentWidget(&gitPage);
  return SaveWindow(window, folder, "maintainer_git.png") && saved;
}

// The maintainer's data and profile files go to a user profile of their own, removed afterwards.
bool SaveMaintainer(const QDir& folder, TUserPort& port, TfmDM& dm, const fs::path& planLog) {
  const QString profileFolder = folder.filePath("maintainer-profile");
  bool saved = false;
  {
    const test::TUserProfile profile(PathFromUtf8(profileFolder.toStdString()));
    saved = RenderMaintainer(folder, port, dm, profile.Home(), planLog);
  }
  QDir(profileFolder).removeRecursively();
  return saved;
}

// Three backups and a day's changes of a plan, on the private sshd that scripts/screenshots starts.
void SeedBackups(TBkupPlan& plan, TAppConfig& config, TdmLocalDB& localDB, TUserPort& port, const fs::path& home) {
  test::PrepareBackupServerHome(home);
  fs::create_directories(PathFromUtf8(config.GetValue("服务器上的备份路径")));
  const fs::path work = PathFromUtf8(plan.BkupPath);
  fs::create_directories(work / PathFromUtf8("合同"));
  fs::create_directories(work / PathFromUtf8("照片"));
  const auto write = [&](const char* name, std::size_t size, char fill) {
    std::ofstream(work / PathFromUtf8(name), std::ios::binary | std::ios::trunc) << std::string(size, fill);
  };
  write("报告.docx", 48213, 'a');
  write("预算.xlsx", 20480, 'b');
  write("合同/2026-供应商合同.pdf", 310245, 'c');
  write("合同/附件.pdf", 88012, 'd');
  TBkupRepoCheck check(config, port);
  const std::string manual = std::string(AppTitle) + "中手动执行的备份";
  const std::tuple<const char*, const char*, std::function<void()>> steps[] = {
      {"2026-12-11T13:30:05", "", [&] { check.CheckPlan(&plan); }},
      {"2026-12-12T13:30:11", "桌面守卫自动执行的备份", [&] { write("预算.xlsx", 21504, 'B'); }},
      {"2026-12-13T13:30:08", "桌面守卫自动执行的备份", [&] { write("照片/年会.jpg", 1843200, 'e'); }},
      {"2026-12-14T10:12:40", manual.c_str(), [&] { write("报告.docx", 51920, 'A'); }},
  };
  for (const auto& [time, message, change] : steps) {
    const test::TEnvGuard date("GIT_COMMITTER_DATE", time);
    change();
    if (*message) plan.RunBackup(localDB, check.Server(), message);
  }
  // Since the last backup: the report overwritten, the contracts deleted.
  write("报告.docx", 1024, 'x');
  fs::remove_all(work / PathFromUtf8("合同"));
  // Two more users of the server: one whose backups stopped, one never backed up.
  TBkupPlan stopped;
  stopped.UserName = "王五";
  stopped.BkupPath = PathToUtf8(home / PathFromUtf8("王五的工作文件"));
  {
    const test::TEnvGuard date("GIT_COMMITTER_DATE", "2026-11-20T14:05:31");
    check.CheckPlan(&stopped);
  }
  if (const TGitResult made =
          RunInGitBash("", "git init -q --bare " + ShellQuote(config.GetValue("服务器上的备份路径") + "/李四.git"));
      !made)
    std::cerr << "李四's server repository: " << made.Output << '\n';
}

// The work folder of the restore window: where the pictures show a user's work when the scene may
// make it there (it is removed afterwards), else under home. Under Wine, without Git, it is only
// named.
class TSceneWorkFolder {
 public:
  TSceneWorkFolder(const std::string& userName, [[maybe_unused]] const fs::path& home) {
#ifdef _WIN32
    FPath = PathFromUtf8(UserWorkFolder(userName));
#else
    const fs::path userHome = PathFromUtf8("/home/" + userName);
    std::error_code ec;
    if (!fs::exists(userHome, ec) && fs::create_directories(userHome, ec)) {
      FMadeHome = userHome;
      FPath = PathFromUtf8(UserWorkFolder(userName));
    } else {
      FPath = home / PathFromUtf8(userName + "的工作文件");
    }
#endif
  }
  ~TSceneWorkFolder() {
    std::error_code ec;
    if (!FMadeHome.empty()) fs::remove_all(FMadeHome, ec);
  }
  TSceneWorkFolder(const TSceneWorkFolder&) = delete;
  TSceneWorkFolder& operator=(const TSceneWorkFolder&) = delete;

  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
  fs::path FMadeHome;
};

// The restore window over the plan's backups, and the maintainer's overview of the server; on a
// computer without Git (Windows under Wine) they show what they say there.
bool RenderRestoreWindow(const QDir& folder, TUserPort& port, TfmDM& dm, const fs::path& home) {
  TdmLocalDB localDB;
  TAppConfig config(PathToUtf8(home / "restore.cfg"), false);
  config.SetValue("服务器上的备份路径", PathToUtf8(home / "server"));
  TBkupPlan plan;
  plan.UserName = "张三";
  const TSceneWorkFolder work("张三", home);
  plan.BkupPath = PathToUtf8(work.Path());
  if (IsGitInstalled()) SeedBackups(plan, config, localDB, port, home);
  TfmRestoreFiles window(plan, TBkupServer::Read(config), localDB, {}, port, [](TLogLevel, const std::string&) {});
  window.show();
  window.resize(1100, 600);
  test::ProcessEventsUntil([&] { return !window.Reading(); }, 60000);
  auto& files = Child<QTreeWidget>(window, "tvFiles");
  files.expandAll();
  for (QTreeWidgetItem* item : files.findItems("合同", Qt::MatchExactly)) item->setSelected(true);
  window.findChild<QPushButton*>("sbtRestoreOriginal")->setFocus();
  bool saved = SaveWindow(window, folder, "restore_files.png");
  window.close();

  // The maintainer's overview of the same server, 张三 a plan of this computer.
  {
    TBkupPlans plans(localDB, false);
    auto own = std::make_unique<TBkupPlan>(plan);
    plans.Add(std::move(own));
    plans.Save();
  }
  TfmAutoBkupMaintainer maintainer(dm, localDB, config, port);
  maintainer.show();
  test::ProcessEventsUntil([&] { return !maintainer.Busy(); }, 60000);
  maintainer.setWindowState(Qt::WindowNoState);
  maintainer.resize(1100, 640);
  auto& page = Child<TOverviewPage>(maintainer, "tsOverview");
  Child<QTabWidget>(maintainer, "pc").setCurrentWidget(&page);
  test::ProcessEventsUntil([&] { return !page.Reading(); }, 60000);
  return SaveWindow(maintainer, folder, "maintainer_overview.png") && saved;
}

bool SaveRestoreWindow(const QDir& folder, TUserPort& port, TfmDM& dm) {
  const QString profileFolder = folder.filePath("restore-profile");
  bool saved = false;
  {
    const test::TUserProfile profile(PathFromUtf8(profileFolder.toStdString()));
    saved = RenderRestoreWindow(folder, port, dm, profile.Home());
  }
  QDir(profileFolder).removeRecursively();
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(AppTitle);
  InstallChineseTranslation();
  if (argc != 3) {
    std::cerr << "usage: lanqi-screenshots OUTPUT-FOLDER PLAN-LOG\n";
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(".");

  // The program's data of the rendered windows stays in a folder of this run.
  const test::TAppDataHome dataHome(PathFromUtf8(folder.filePath("screenshot-data").toStdString()));
  test::TScriptedUserPort port;
  TAppConfig config(folder.filePath("none.cfg").toStdString(), false);
  TfmDM dm(config);
  TdmLocalDB localDB;
  TfmMain launcher(dm, localDB, config, port);
  bool saved = SaveWindow(launcher, folder, "launcher.png");
  saved = SaveMaintainer(folder, port, dm, PathFromUtf8(QString::fromLocal8Bit(argv[2]).toStdString())) && saved;
  saved = SaveRestoreWindow(folder, port, dm) && saved;
  saved = SaveUploadDialog(folder, port) && saved;
  saved = SaveManager(folder, port) && saved;
  QDir(folder.filePath("screenshot-data")).removeRecursively();
  return saved ? 0 : 1;
}
