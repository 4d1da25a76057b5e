/*
 * Builds and drives the launcher's small frameless window. Showing it starts the connection to the
 * library; the notification of success comes back as a posted event, which asks for the newest
 * published version, and the answer decides whether the upgrade or the upload button shows.
 * Library work for installing, upgrading and uploading goes through RunWithLibrary as a work step
 * followed by a done step that touches the window. BeginBusy and EndBusy lock the buttons and put
 * them back, and the title bar's mouse events are filtered here to drag the window by hand.
 */
#include "launcher/fm_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <filesystem>

#include "backup_ui/fm_autobkup_maintainer.h"
#include "core/app_def.h"
#include "core/guarded_call.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "launcher/launcher_pictures.h"
#include "library/db_thread.h"
#include "library/self_upgrade.h"
#include "library_ui/admin_option.h"
#include "library_ui/fm_software_manager.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "ui_common/qt_text.h"
#include "ui_common/object_names.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Pixels: of the 179 rows the title takes 34 and the status bar 22, which leaves 123 for the large
// buttons.
constexpr int FormWidth = 406;
constexpr int FormHeight = 179;
constexpr int TitleHeight = 34;
constexpr int StatusHeight = 22;

QToolButton* NewFlatButton(QWidget* parent, const QString& caption, QSize size) {
  // The parent owns the button and deletes it, so nothing here frees it.
  auto* button = new QToolButton(parent);
  button->setText(caption);
  button->setAutoRaise(true);
  button->setFixedSize(size);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QToolButton* NewLargeButton(QWidget* parent, const QString& caption, const QIcon& picture, QPoint at) {
  auto* button = NewFlatButton(parent, caption, QSize(121, 91));
  button->setIcon(picture);
  button->setIconSize(QSize(48, 48));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->move(at);
  return button;
}

// Screen coordinates hold still while the window moves under the mouse; positions relative to the
// title bar would shift with each step of a drag.
TPoint ScreenPoint(const QMouseEvent& event) {
  QPoint global = event.globalPosition().toPoint();
  return {global.x(), global.y()};
}

}  // namespace

// The text stays in the control's property while the tool tip is emptied, so a hint can come back
// later. The property has to be set before a hint is shown.
void ShowHint(QWidget& control, bool shown) {
  control.setToolTip(shown ? control.property(HintProperty).toString() : QString());
}

// Compares for equality: left and right held together do not count as left only.
bool IsLeftButtonOnly(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  return buttons == Qt::LeftButton && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

TfmMain::TfmMain(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      FDM(dm),
      FLocalDB(localDB),
      FConfig(config),
      FPort(port),
      FJob(*this, port, *this) {
  // The controls must exist before FormCreate, which sets their hints and the status text and
  // centres the window by its fixed size.
  CreateControls();
  FormCreate();
}

TfmMain::~TfmMain() {
  // The job is finished first, while the members its steps use still exist. The override cursor
  // belongs to the whole application, so a window destroyed while busy has to take its own back.
  // Detaching last ends FDM's use of this window as its receiver.
  FJob.Finish();
  if (FBusy) QApplication::restoreOverrideCursor();
  FDM.AbandonConnect();
  FDM.DetachNotifyReceiver(this);
}

void TfmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored; they must not start another connection.
  if (event->spontaneous()) return;
  RunGuarded(FPort, [this] {
    FDM.LoadClientLibrary();
    FDM.StartConnect(this);
  });
}

void TfmMain::PostDBNotification(TDBNotification notification) {
  // postEvent may be called from another thread: it queues the event, owns it from then on, and
  // the window's own thread delivers it to customEvent.
  QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(notification)));
}

void TfmMain::customEvent(QEvent* event) {
  if (static_cast<unsigned>(event->type()) == WM_DB_CONNECTED)
    RunGuarded(FPort, [this] { WMDBConnected(); });
  else
    QWidget::customEvent(event);
}

void TfmMain::WMDBConnected() {
  // Enabled before the query starts, because EndBusy puts back the states that BeginBusy found.
  sbtInstallSelf->setEnabled(true);
  ShowHint(*sbtInstallSelf, !sbtInstallSelf->isEnabled());
  RunWithLibrary<std::string>(
      "正在查看软件库中的最新版本", [this](TUserPort&) { return FDM.GetLatestSelfVersion(); },
      [this](std::string& latest) { ShowVersionButtons(latest); });
}

// The work steps talk to the user through the port they are handed; the widgets and FPort are left
// to the done steps. A new caller should keep to this split.
template <class TResult>
void TfmMain::RunWithLibrary(const QString& text, std::function<TResult(TUserPort&)> work,
                             std::function<void(TResult&)> done) {
  FJob.Run<TResult>(
      text,
      [work = std::move(work)](TUserPort& port) {
        // A named local, so that it lasts until work has returned; an unnamed temporary would end
        // before the library call.
        const TDBThread thread;
        return work(port);
      },
      std::move(done));
}

void TfmMain::BeginBusy(const QString& text) {
  // Override cursors form a stack: one push here matches the one restore in EndBusy or in the
  // destructor.
  if (!FBusy) QApplication::setOverrideCursor(Qt::WaitCursor);
  FBusy = true;
  for (QToolButton* button : {sbtInstallSelf, sbtUpgradeSelf, sbtUploadSelf, sbtSoftwareLibMaintain, sbtAutoBkupMaintain}) {
    // The state is noted before the button is disabled, so one that was disabled already stays so
    // after EndBusy. The close button is not in the list and keeps working meanwhile.
    FRestingButtons.emplace_back(button, button->isEnabled());
    button->setEnabled(false);
  }
  StatusBar1->showMessage(text);
}

void TfmMain::EndBusy() {
  for (const auto& [button, enabled] : FRestingButtons) button->setEnabled(enabled);
  FRestingButtons.clear();
  if (FBusy) QApplication::restoreOverrideCursor();
  FBusy = false;
  StatusBar1->showMessage(windowTitle());
}

void TfmMain::ShowProgress(const QString& text, int percent) {
  StatusBar1->showMessage(QString("%1 %2%").arg(text).arg(percent));
}

void TfmMain::ShowVersionButtons(const std::string& latest) {
  // Version texts compare byte by byte; the empty text is the smallest.
  const std::string own = BuildTime;
  // Equal versions hide both buttons. With an empty latest, any non-empty own version is the
  // greater one, so only the upload button shows.
  sbtUpgradeSelf->setVisible(own < latest);
  sbtUpgradeSelf->setProperty(HintProperty, Text("服务器上的最新版本是：" + latest));
  // isVisibleTo asks whether the button would show along with the window; isVisible would be false
  // whenever the window itself is hidden.
  ShowHint(*sbtUpgradeSelf, sbtUpgradeSelf->isVisibleTo(this));
  sbtUploadSelf->setVisible(own > latest);
}

void TfmMain::CreateControls() {
  setFixedSize(FormWidth, FormHeight);
  QFont formFont = font();
  formFont.setPixelSize(16);
  setFont(formFont);
  setAutoFillBackground(true);
  QPalette formPalette = palette();
  formPalette.setColor(QPalette::Window, Qt::yellow);
  setPalette(formPalette);

  pnTittle = new QFrame(this);
  pnTittle->setGeometry(0, 0, FormWidth, TitleHeight);
  // A plain child widget paints its own Window colour only with this on; otherwise the form's
  // yellow would show through.
  pnTittle->setAutoFillBackground(true);
  QPalette titlePalette = pnTittle->palette();
  titlePalette.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
  pnTittle->setPalette(titlePalette);
  // Without a system frame the window has no title bar to drag, so eventFilter takes this panel's
  // mouse events.
  pnTittle->installEventFilter(this);

  sbtInstallSelf = NewFlatButton(pnTittle, "安装本软件", QSize(135, 32));
  sbtInstallSelf->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  sbtUpgradeSelf = NewFlatButton(pnTittle, "升级到新版本", QSize(135, 32));
  sbtUpgradeSelf->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  // Hidden, like the upload button, until ShowVersionButtons knows the latest version.
  sbtUpgradeSelf->hide();
  sbtUploadSelf = NewFlatButton(pnTittle, "上传", QSize(80, 32));
  sbtUploadSelf->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  sbtUploadSelf->hide();
  sbtCloseSelf = NewFlatButton(pnTittle, "X", QSize(37, 32));
  for (auto* button : {sbtInstallSelf, sbtUpgradeSelf, sbtUploadSelf})
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  // Hidden buttons give their room to their neighbours, as aligned panels do.
  auto* titleLayout = new QHBoxLayout(pnTittle);
  titleLayout->setContentsMargins(0, 1, 0, 1);
  titleLayout->setSpacing(0);
  titleLayout->addWidget(sbtInstallSelf);
  titleLayout->addWidget(sbtUpgradeSelf);
  titleLayout->addStretch(1);
  titleLayout->addWidget(sbtUploadSelf);
  titleLayout->addWidget(sbtCloseSelf);

  // Placed by hand: two buttons 121 wide at 55 and 231 leave gaps of 55, 55 and 54 across the 406
  // pixels.
  sbtSoftwareLibMaintain = NewLargeButton(this, "软件库维护", SoftwareLibraryPicture(), QPoint(55, 56));
  sbtAutoBkupMaintain = NewLargeButton(this, "自动备份维护", AutoBackupPicture(), QPoint(231, 56));

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, FormHeight - StatusHeight, FormWidth, StatusHeight);
  QFont statusFont = StatusBar1->font();
  statusFont.setPixelSize(13);
  StatusBar1->setFont(statusFont);

  connect(sbtSoftwareLibMaintain, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtSoftwareLibMaintainClick(); }); });
  connect(sbtAutoBkupMaintain, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtAutoBkupMaintainClick(); }); });
  connect(sbtCloseSelf, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtCloseSelfClick(); }); });
  connect(sbtInstallSelf, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtInstallSelfClick(); }); });
  connect(sbtUpgradeSelf, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtUpgradeSelfClick(); }); });
  connect(sbtUploadSelf, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtUploadSelfClick(); }); });
  NameObjects({{pnTittle, "pnTittle"}, {sbtInstallSelf, "sbtInstallSelf"}, {sbtUpgradeSelf, "sbtUpgradeSelf"},
               {sbtUploadSelf, "sbtUploadSelf"}, {sbtCloseSelf, "sbtCloseSelf"},
               {sbtSoftwareLibMaintain, "sbtSoftwareLibMaintain"}, {sbtAutoBkupMaintain, "sbtAutoBkupMaintain"},
               {StatusBar1, "StatusBar1"}});
}

void TfmMain::FormCreate() {
  // Set first, since ShowHint reads the text from this property.
  sbtInstallSelf->setProperty(HintProperty, "调试版不允许安装");
  ShowHint(*sbtInstallSelf, !sbtInstallSelf->isEnabled());
  // The title is also the status bar's resting text, which EndBusy shows again, so it is set
  // before the first message.
  setWindowTitle(Text(std::string(GetAdminEditionName()) + "【版本: " + BuildTime + "】"));
  StatusBar1->showMessage(windowTitle());
  FLastMousePos = NoDragPos;
  // On a 1920 by 1080 screen at the origin the centres are (959, 539) and (202, 89), which puts
  // the window's corner at (757, 450).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched != pnTittle) return QWidget::eventFilter(watched, event);
  // Returning true keeps the event from the panel and from its parent. The second press of a
  // double click has a type of its own and falls to the default, so it starts no drag.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      RunGuarded(FPort, [&] { pnTittleMouseDown(static_cast<QMouseEvent&>(*event)); });
      return true;
    case QEvent::MouseMove:
      RunGuarded(FPort, [&] { pnTittleMouseMove(static_cast<QMouseEvent&>(*event)); });
      return true;
    case QEvent::MouseButtonRelease:
      RunGuarded(FPort, [&] { pnTittleMouseUp(); });
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void TfmMain::pnTittleMouseDown(const QMouseEvent& event) {
  if (IsLeftButtonOnly(event.buttons(), event.modifiers())) FLastMousePos = ScreenPoint(event);
}

void TfmMain::pnTittleMouseMove(const QMouseEvent& event) {
  // A move with no drag going on (the press was not left-only) must not make the window jump.
  if (FLastMousePos == NoDragPos || !IsLeftButtonOnly(event.buttons(), event.modifiers())) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  TPoint mouse = ScreenPoint(event);
  // Each step is worked out from the last mouse position to the present one, so that position is
  // replaced only afterwards. From (500, 300) to (510, 304) the step is 10 across and 4 down.
  TPoint moved = DragWindowStep({x(), y()}, {width(), height()}, FLastMousePos, mouse,
                                {screen->geometry().width(), screen->geometry().height()});
  move(moved.X, moved.Y);
  FLastMousePos = mouse;
}

// Letting go of any button ends the drag, even with the left one still held; the next needs a new
// left-only press.
void TfmMain::pnTittleMouseUp() { FLastMousePos = NoDragPos; }

void TfmMain::sbtSoftwareLibMaintainClick() {
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments()) arguments.push_back(argument.toStdString());
  ShowSoftwareManager(FDM, FPort, HasAdminOption(arguments));
}

void TfmMain::sbtAutoBkupMaintainClick() { ShowAutoBkupMaintainer(FDM, FLocalDB, FConfig, FPort); }

void TfmMain::sbtCloseSelfClick() { close(); }

void TfmMain::sbtInstallSelfClick() {
  RunWithLibrary<std::string>(
      "正在安装本软件",
      [this](TUserPort& port) {
        const std::string folder = GetAppFolder();
        const fs::path running = PathFromUtf8(RunningExecutablePath());
        std::string installed = folder + PathToUtf8(running.filename());
        const std::string runningFolder = PathToUtf8(running.parent_path()) + PathDelim;
        // A program already running from the application folder needs only the shortcut.
        // parent_path gives no trailing separator, so one was added to match folder, which is
        // joined to a file name above as it stands. Upper and lower case of ASCII letters do not
        // count as a difference.
        if (!SameTextAscii(runningFolder, folder)) {
          installed = FDM.FetchSelf(folder, true);
          if (installed.empty()) {
            port.ShowMessage("软件库中没有" + GetLiteEditionName() + "，无法安装");
            // The empty path tells the done step to stop, so the launcher stays open.
            return installed;
          }
        }
        CreateDesktopShortcut(installed, AppTitle, "澜启公司内部运维助手，仅限于局域网内使用");
        return installed;
      },
      [this](std::string& installed) {
        if (installed.empty()) return;
        FPort.ShowMessage("安装完毕，在桌面上创建了快捷方式\"" + std::string(AppTitle) +
                          "\"。\r\n现在要退出然后运行刚安装的程序。");
        // The old window goes away before the installed program starts, so the two do not stand
        // side by side.
        hide();
        StartDetached(installed, {});
        close();
      });
}

void TfmMain::sbtUpgradeSelfClick() {
  RunWithLibrary<TUpgradeFiles>(
      "正在下载新版本", [this](TUserPort& port) { return PrepareUpgrade(FDM, port); },
      [this](TUpgradeFiles& upgrade) {
        if (upgrade.Downloaded.empty()) return;
        FPort.ShowMessage("新软件下载完毕，现在退出本软件进行升级。升级后会重新启动本软件");
        // The new file goes into the running program's folder under the downloaded file's name:
        // running a/old with a download b/new gives a/new.
        const std::string target = PathToUtf8(PathFromUtf8(RunningExecutablePath()).parent_path() /
                                              PathFromUtf8(upgrade.Downloaded).filename());
        // The tool is started detached: it learns from the environment which program to wait for.
        qputenv(RelayStarterVariable, QByteArray::number(static_cast<qlonglong>(CurrentProcessId())));
        // Started after the variable is set, because a child process receives its environment at
        // its start. Closing follows, since the tool waits for this program to end.
        StartDetached(upgrade.Tool, {upgrade.Downloaded, target});
        close();
      });
}

void TfmMain::sbtUploadSelfClick() {
  RunWithLibrary<std::pair<TPublishedEntry, std::string>>(
      "正在上传本软件",
      [this](TUserPort&) {
        // Published before the latest version is asked for, so that the answer can take in this
        // upload. When it equals the own version, the upload button disappears.
        TPublishedEntry published = FDM.PublishSelf();
        return std::pair{published, FDM.GetLatestSelfVersion()};
      },
      [this](std::pair<TPublishedEntry, std::string>& outcome) {
        ShowVersionButtons(outcome.second);
        FPort.ShowMessage("上传成功\n" + PublishedEntryText(outcome.first));
      });
}

}  // namespace lanqi
