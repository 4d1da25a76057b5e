/*
 * Takes a computer from no Git, or an unwanted one, to a configured Git that reaches the backup
 * server. Run goes through the steps in order, and FGit, detected anew after each removal or
 * installation, decides whether the download and the installation are needed. RunStep gives the
 * steps that do work a common frame: it reports the state and lets an exception end the run. The
 * caller supplies the download, the server check and the state listener as functions.
 */
#include "backup/setup/git_setup.h"

#include <cstdio>
#include <filesystem>

#include "backup/setup/git_installer_check.h"
#include "backup/setup/git_templates.h"
#include "backup/git/os_utils.h"
#include "core/app_errors.h"
#include "core/scope_exit.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

bool IsOldGitOnWin64(const TInstalledGit& git, const std::string& winPlatform) {
  return winPlatform == "Win64" && git.Platform == "Win32";
}

// Git's uninstaller lies beside its installation folder as unins000 … unins999; the newest counts.
std::string FindGitUninstaller() {
  // The ".." steps from the folder of the git program up to the installation folder, where the
  // uninstaller lies.
  const std::string base = PathToUtf8(PathFromUtf8(FindProgramInPath("git")).parent_path() / ".." / "unins");
  for (int n = 999; n >= 0; --n) {
    // Three digits and the closing zero fill this buffer exactly, so n must stay within 0 to 999.
    char number[4];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string candidate = base + number + ExeSuffix;
    std::error_code ec;
    if (std::filesystem::is_regular_file(PathFromUtf8(candidate), ec)) return candidate;
  }
  return "";
}

}  // namespace

// The platform is asked for only when a version was found, so both fields stay empty without Git.
TInstalledGit DetectInstalledGit() {
  RefreshPathFromSystem();
  TInstalledGit git;
  git.Version = GetGitVersion();
  if (git.Present()) git.Platform = GetGitPlatform();
  return git;
}

std::string InstalledGitText(const TInstalledGit& git, const std::string& winPlatform) {
  if (!git.Present()) return "这台电脑尚未安装Git软件";
  if (IsOldGitOnWin64(git, winPlatform))
    return "这台电脑已经安装32位版的Git软件，版本是：" + git.Version + "。但是Windows是64位版的，建议安装64位版的Git。";
  return "这台电脑已经安装Git软件，版本是：" + git.Version + "/" + git.Platform;
}

bool NeedsGitSetup(const TInstalledGit& git, const std::string& winPlatform) {
  return !git.Present() || IsOldGitOnWin64(git, winPlatform);
}

// config and port are kept as references and must outlive this object. The listener may be empty;
// it is not told of the initial pending states.
TGitSetup::TGitSetup(TAppConfig& config, TUserPort& port, std::string winPlatform, TInstallerDownload download,
                     TServerCheck serverCheck, TStateChange changed)
    : FConfig(config),
      FPort(port),
      FWinPlatform(std::move(winPlatform)),
      FDownload(std::move(download)),
      FServerCheck(std::move(serverCheck)),
      FChanged(std::move(changed)) {
  FStates.fill(TStepState::Pending);
}

void TGitSetup::Run() {
  // A second run starts clean: states left by an earlier failure go back to pending, and the
  // listener hears of each.
  for (std::size_t i = 0; i < GitSetupStepCount; ++i) Set(static_cast<TGitSetupStep>(i), TStepState::Pending);
  FGit = DetectInstalledGit();
  // When the user keeps the present Git, FGit stays filled. The download and the installation are
  // then skipped, but the settings are still written.
  RemoveInstalledGit();
  const std::string installer = DownloadInstaller();
  // The downloaded installer goes in every case.
  const TScopeExit deleteInstaller([&installer] {
    std::error_code ec;
    // The path is empty when the download was skipped. A file that cannot be deleted is ignored
    // through ec, since this also runs while an exception is on its way out.
    if (!installer.empty()) std::filesystem::remove(PathFromUtf8(installer), ec);
  });
  InstallGit(installer);
  RunStep(TGitSetupStep::ConfigureGit, [this] { WriteGitSettings(); });
  RunStep(TGitSetupStep::ConfigureSsh, [this] { WriteSshSettings(); });
  Set(TGitSetupStep::Finished, TStepState::Succeeded);
  FPort.ShowMessage("恭喜，Git已经安装并配置成功");
}

void TGitSetup::Set(TGitSetupStep step, TStepState state) {
  // Stored before the listener is called, so that State already gives the new value inside the
  // callback.
  FStates[static_cast<std::size_t>(step)] = state;
  if (FChanged) FChanged(step, state);
}

void TGitSetup::RunStep(TGitSetupStep step, const std::function<void()>& work) {
  Set(step, TStepState::Running);
  try {
    work();
  } catch (...) {
    Set(step, TStepState::Failed);
    // Passing the exception on is what stops Run; the steps after this one keep their pending
    // state.
    throw;
  }
  Set(step, TStepState::Succeeded);
}

bool TGitSetup::ConfirmReinstall() {
  // A 32-bit Git on 64-bit Windows is replaced without asking.
  if (IsOldGitOnWin64(FGit, FWinPlatform)) return true;
  return FPort.AskYesNo("操作确认", "这台电脑已经安装了Git软件，需要卸载然后重新安装吗？", true);
}

void TGitSetup::RemoveInstalledGit() {
  constexpr TGitSetupStep step = TGitSetupStep::RemoveInstalled;
  if (!IsGitInstalled() || !ConfirmReinstall()) return Set(step, TStepState::Skipped);
  RunStep(step, [this] {
    const std::string uninstaller = FindGitUninstaller();
    if (uninstaller.empty()) {
      FPort.ShowMessage("没有找到卸载Git的可执行文件，自动卸载失败。请手工卸载。");
      Abort();
    }
    if (!RunHidden(uninstaller, {"/SILENT", "/SUPPRESSMSGBOXES", "/LANG=zh_CN"})) Abort();
    // Detected anew because the later steps go by FGit: with the old value they would be skipped
    // as if Git were still there.
    FGit = DetectInstalledGit();
  });
}

std::string TGitSetup::DownloadInstaller() {
  if (FGit.Present()) {
    Set(TGitSetupStep::Download, TStepState::Skipped);
    return "";
  }
  std::string installer;
  RunStep(TGitSetupStep::Download, [&] { installer = FDownload(FPort); });
  return installer;
}

void TGitSetup::InstallGit(const std::string& installer) {
  if (FGit.Present()) return Set(TGitSetupStep::Install, TStepState::Skipped);
  RunStep(TGitSetupStep::Install, [&] {
    // The check comes before the file is made executable and run; a refusal shows its reason and
    // fails the step.
    if (const std::string problem = GitInstallerProblem(installer, FConfig); !problem.empty()) {
      FPort.ShowMessage(problem);
      Abort();
    }
    // A downloaded installer must be allowed to run first.
    SetFileExecutable(installer);
    const bool installed = RunHidden(installer, {"/SP-", "/SILENT", "/SUPPRESSMSGBOXES", "/ALLUSERS", "/LANG=zh_CN"});
    // Read before the result is judged, so InstalledGit tells what is really there even when the
    // installer reported failure.
    FGit = DetectInstalledGit();
    if (!installed) Abort();
  });
}

void TGitSetup::WriteGitSettings() {
  const TGitTemplates templates = MakeGitTemplates(FConfig);
  const std::string path = PathToUtf8(PathFromUtf8(HomeFolder()) / ".gitconfig");
  // This file is replaced as a whole, unlike the ssh settings, which are merged into what the user
  // already has.
  if (!ReplaceFileWith(path, templates.GitConfig)) throw EAppError("无法写入文件“" + path + "”");
}

void TGitSetup::WriteSshSettings() {
  const TGitTemplates templates = MakeGitTemplates(FConfig);
  const auto folder = PathFromUtf8(HomeFolder()) / ".ssh";
  std::filesystem::create_directories(folder);
  // The folder is made private before the key is copied into it.
  SetFolderPrivate(PathToUtf8(folder));
  const std::string key = FConfig.GetValue("备份服务器密钥文件");
  if (key.empty()) throw EAppError("配置文件“" + FConfig.FileName() + "”中没有设置“备份服务器密钥文件”，无法配置安全连接");
  // The host blocks name ~/.ssh/GIT_USER_KEY as their identity file, so the name here and the one
  // in the templates must change together.
  CopyPrivateKey(key, PathToUtf8(folder / "GIT_USER_KEY"));
  MergeTemplateFile(PathToUtf8(folder / "config"), templates.SshConfig);
  MergeTemplateFile(PathToUtf8(folder / "known_hosts"), templates.SshKnownHosts);
  // Success is claimed only for settings that reach the server.
  if (const std::string problem = FServerCheck(); !problem.empty())
    throw EAppError("SSH的配置已经写入“" + PathToUtf8(folder) + "”，但是" + problem);
}

}  // namespace lanqi
