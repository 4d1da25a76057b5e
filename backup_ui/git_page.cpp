/*
 * Shows which Git is installed and runs the setup that installs and configures it, with one
 * coloured line for each step. Both the search and the setup run through the job handed to the
 * constructor, and their results come back as callbacks or posted functions that update the
 * labels. The setup ends by showing the installed Git again, and then FSucceeded is called if it
 * ran through.
 */
#include "backup_ui/git_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "backup/server/server_reach.h"
#include "backup_ui/widget_colours.h"
#include "core/scope_exit.h"
#include "ui_common/qt_text.h"

namespace lanqi {

namespace {

// Name becomes the label's object name; Caption is the text PaintStep starts from.
struct TStepLabel {
  const char* Name;
  const char* Caption;
};
// The order must follow TGitSetupStep, whose value is used as the index both here and in FSteps.
constexpr TStepLabel StepLabels[GitSetupStepCount] = {
    {"lbRemoveInstalledGit", "1. 卸载已安装的Git"}, {"lbDownloadGit", "2. 下载Git"},   {"lbInstallGit", "3. 安装Git"},
    {"lbConfigGit", "4. 配置Git"},                  {"lbConfigSSH", "5. 配置安全连接"}, {"lbFinished", "6. 完成"}};

const char* StateWord(TStepState state) {
  switch (state) {
    case TStepState::Running: return "正在执行";
    case TStepState::Succeeded: return "成功";
    case TStepState::Skipped: return "跳过";
    case TStepState::Failed: return "失败";
    case TStepState::Pending: break;
  }
  return "";
}

const char* StateColour(TStepState state) {
  switch (state) {
    case TStepState::Succeeded: return "rgb(0, 128, 0)";
    case TStepState::Failed: return "rgb(255, 0, 0)";
    case TStepState::Skipped: return "rgb(0, 204, 12)";
    // Waiting and running steps share the light grey; only the word added by PaintStep tells them
    // apart.
    case TStepState::Pending:
    case TStepState::Running: break;
  }
  return "rgb(238, 238, 238)";
}

}  // namespace

TGitPage::TGitPage(TAppConfig& config, TBusyJob& job, std::string winPlatform, TGitSetup::TInstallerDownload download,
                   std::function<void()> succeeded, QWidget* parent)
    : QWidget(parent),
      FConfig(config),
      FJob(job),
      FWinPlatform(std::move(winPlatform)),
      FDownload(std::move(download)),
      FSucceeded(std::move(succeeded)) {
  setObjectName("tsGit");
  auto* top = new QFrame(this);
  top->setFixedHeight(42);
  SetBackground(*top, QColor(192, 220, 192));
  FStart = new QToolButton(top);
  FStart->setObjectName("sbtConfigGit");
  FStart->setText("开始安装并配置Git");
  FStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  FStart->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FStart->setAutoRaise(true);
  FStart->setFixedWidth(199);
  FInstalledGit = new QLabel("已安装的Git版本", top);
  FInstalledGit->setObjectName("lbInstalledGitVer");
  FInstalledGit->setAlignment(Qt::AlignCenter);
  SetTipBackground(*FInstalledGit);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->addWidget(FStart);
  topLayout->addWidget(FInstalledGit, 1);

  auto* steps = new QFrame(this);
  SetBackground(*steps, QColor(0, 0, 0));
  for (std::size_t i = 0; i < GitSetupStepCount; ++i) {
    FSteps[i] = new QLabel(StepLabels[i].Caption, steps);
    FSteps[i]->setObjectName(StepLabels[i].Name);
    // The labels are placed by hand, 40 pixels apart: the first at 56, the sixth at 256. No layout
    // sizes them, so PaintStep must do it. It also reads FSteps, so the label has to be stored
    // before the call.
    FSteps[i]->move(24, 56 + 40 * static_cast<int>(i));
    PaintStep(static_cast<TGitSetupStep>(i), TStepState::Pending);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addWidget(steps, 1);
  connect(FStart, &QToolButton::clicked, this, [this] { RunSetup(); });
}

void TGitPage::ShowInstalledGit(std::function<void(bool needsSetup)> found) {
  // The callback runs after this method has returned, so found is moved into it. The label is
  // updated before found hears whether setup is needed.
  FJob.Run<TInstalledGit>("正在查找已安装的Git", [](TUserPort&) { return DetectInstalledGit(); },
                          [this, found = std::move(found)](TInstalledGit& git) {
                            ShowGit(git);
                            found(NeedsGitSetup(git, FWinPlatform));
                          });
}

void TGitPage::ShowGit(const TInstalledGit& git) {
  FInstalledGit->setText(Text(InstalledGitText(git, FWinPlatform)));
  FInstalledGit->repaint();
}

void TGitPage::RunSetup() {
  FJob.Run<bool>(
      "正在安装并配置Git",
      [this](TUserPort& port) {
        // The server settings are read from FConfig when the setup asks for the check, not when it
        // is created. Step changes are reported from the work's thread and therefore posted to the
        // window.
        TGitSetup setup(
            FConfig, port, FWinPlatform, FDownload, [this] { return ServerReachProblem(TBkupServer::Read(FConfig)); },
            [this](TGitSetupStep step, TStepState state) { FJob.Post([this, step, state] { PaintStep(step, state); }); });
        // Declared after setup, so it runs while setup still exists, and also when Run throws: the
        // label then shows the Git that a failed setup left. The value is copied into the posted
        // function, which may run after setup is gone.
        const TScopeExit showGit([this, &setup] { FJob.Post([this, git = setup.InstalledGit()] { ShowGit(git); }); });
        setup.Run();
        // The value is not looked at; an exception from Run skips this return.
        return true;
      },
      [this](bool&) { FSucceeded(); });
}

void TGitPage::PaintStep(TGitSetupStep step, TStepState state) {
  QLabel& label = *FSteps[static_cast<std::size_t>(step)];
  const QString caption = StepLabels[static_cast<std::size_t>(step)].Caption;
  // The last step shows no word: its colour says it is done.
  const bool plain = state == TStepState::Pending || step == TGitSetupStep::Finished;
  label.setText(plain ? caption : caption + " ........ " + StateWord(state));
  label.setStyleSheet(QString("color: %1").arg(StateColour(state)));
  // Starts from the page's own font each time, so a step skipped in an earlier run loses its
  // italics and strike-out when it is painted again.
  QFont shape = font();
  shape.setPixelSize(16);
  shape.setItalic(state == TStepState::Skipped);
  shape.setStrikeOut(state == TStepState::Skipped);
  label.setFont(shape);
  // The text grows and shrinks with the state word, and without this a longer one would be cut
  // off.
  label.adjustSize();
  label.repaint();
}

}  // namespace lanqi
