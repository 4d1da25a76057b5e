// The maintainer's Git page: the Git this computer has, the button that installs and configures
// it, and the six set-up steps painted in the state each is in.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "backup/setup/git_setup.h"
#include "ui_common/busy_job.h"

class QLabel;
class QToolButton;

namespace lanqi {

class TGitPage : public QWidget {
 public:
  // The set-up and the search for Git run as job's work of the window.
  TGitPage(TAppConfig& config, TBusyJob& job, std::string winPlatform, TGitSetup::TInstallerDownload download,
           std::function<void()> succeeded, QWidget* parent);

  // Looks for the Git of this computer and shows it; found learns then whether this computer
  // still needs the set-up.
  void ShowInstalledGit(std::function<void(bool needsSetup)> found);

 private:
  void ShowGit(const TInstalledGit& git);
  void RunSetup();
  void PaintStep(TGitSetupStep step, TStepState state);

  TAppConfig& FConfig;
  TBusyJob& FJob;
  const std::string FWinPlatform;
  TGitSetup::TInstallerDownload FDownload;
  std::function<void()> FSucceeded;
  QLabel* FInstalledGit = nullptr;
  QToolButton* FStart = nullptr;
  std::array<QLabel*, GitSetupStepCount> FSteps{};
};

}  // namespace lanqi
