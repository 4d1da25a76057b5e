// The maintainer's Git page: the Git this computer has, the button that installs and configures
// it, and the six set-up steps painted in the state each is in.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "backup/setup/git_setup.h"

class QLabel;
class QToolButton;

namespace lanqi {

class TGitPage : public QWidget {
 public:
  TGitPage(TAppConfig& config, TUserPort& port, std::string winPlatform, TGitSetup::TInstallerDownload download,
           std::function<void()> succeeded, QWidget* parent);

  // Shows the Git found now; true when this computer still needs the set-up.
  bool ShowInstalledGit();

 private:
  void ShowGit(const TInstalledGit& git);
  void RunSetup();
  void PaintStep(TGitSetupStep step, TStepState state);

  TAppConfig& FConfig;
  TUserPort& FPort;
  const std::string FWinPlatform;
  TGitSetup::TInstallerDownload FDownload;
  std::function<void()> FSucceeded;
  QLabel* FInstalledGit = nullptr;
  QToolButton* FStart = nullptr;
  std::array<QLabel*, GitSetupStepCount> FSteps{};
};

}  // namespace lanqi
