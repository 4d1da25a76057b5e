// Installing and configuring Git on this computer, as a sequence of six steps: remove a Git that
// is to be replaced, download Git's installer from the library, install it, write the Git
// settings, write the SSH settings and reach the backup server through them, done. Each step reports its state as it changes; a window
// only paints them.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "core/app_cfg.h"
#include "core/user_port.h"

namespace lanqi {

enum class TGitSetupStep { RemoveInstalled, Download, Install, ConfigureGit, ConfigureSsh, Finished };
inline constexpr std::size_t GitSetupStepCount = 6;

enum class TStepState { Pending, Running, Succeeded, Skipped, Failed };

// The Git that PATH finds now: its version ("a.b.c") and platform, both empty when there is none.
struct TInstalledGit {
  std::string Version;
  std::string Platform;
  bool Present() const { return !Version.empty(); }
};

// Reads PATH from the system first, so that a Git installed since the program started counts.
TInstalledGit DetectInstalledGit();

// What the Git page says of the installed Git, and whether this computer still needs the set-up:
// no Git, or a 32-bit Git on 64-bit Windows.
std::string InstalledGitText(const TInstalledGit& git, const std::string& winPlatform);
bool NeedsGitSetup(const TInstalledGit& git, const std::string& winPlatform);

class TGitSetup {
 public:
  using TStateChange = std::function<void(TGitSetupStep, TStepState)>;
  // Downloads Git's installer and returns its path; raises, having said why through the port,
  // when it cannot.
  using TInstallerDownload = std::function<std::string(TUserPort& port)>;
  // Asks the backup server through the settings just written: empty text when it answered, else
  // why not.
  using TServerCheck = std::function<std::string()>;

  TGitSetup(TAppConfig& config, TUserPort& port, std::string winPlatform, TInstallerDownload download,
            TServerCheck serverCheck, TStateChange changed);

  // Runs the steps from the first; a failed step raises and leaves the later ones pending.
  void Run();

  TStepState State(TGitSetupStep step) const { return FStates[static_cast<std::size_t>(step)]; }
  const TInstalledGit& InstalledGit() const { return FGit; }

 private:
  void Set(TGitSetupStep step, TStepState state);
  // Marks the step running, then succeeded, or failed when the work raises.
  void RunStep(TGitSetupStep step, const std::function<void()>& work);
  void RemoveInstalledGit();
  bool ConfirmReinstall();
  std::string DownloadInstaller();
  void InstallGit(const std::string& installer);
  void WriteGitSettings();
  void WriteSshSettings();

  TAppConfig& FConfig;
  TUserPort& FPort;
  const std::string FWinPlatform;
  TInstallerDownload FDownload;
  TServerCheck FServerCheck;
  TStateChange FChanged;
  TInstalledGit FGit;
  std::array<TStepState, GitSetupStepCount> FStates{};
};

}  // namespace lanqi
