/*
 * Runs the window in which this computer's backup plans are listed, edited, checked, run, deleted
 * and restored from, beside pages for Git and for the state of the backups. Each list row carries
 * a user name, and CurrentPlan finds the plan in FPlans by it, so rows and FPlans have to change
 * together. SetEditState decides which controls can be used. Long work goes through FJob.Run on a
 * copy of the plan; its result is put into FPlans and the widgets by the callback that follows,
 * and the work itself reaches widgets through FJob.Post. FPlans is empty until FormShow loads it.
 */
#include "backup_ui/fm_autobkup_maintainer.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>

#include "backup/plans/backup_age.h"
#include "backup/store/date_time.h"
#include "backup/store/first_seen.h"
#include "backup/run/manual_backup.h"
#include "backup/run/repo_check.h"
#include "backup/run/plan_removal.h"
#include "backup/plans/plan_rules.h"
#include "backup/plans/random_time.h"
#include "backup/plans/work_folder.h"
#include "backup/protocol/repo_names.h"
#include "backup_ui/fm_restore_files.h"
#include "backup_ui/git_page.h"
#include "backup_ui/log_view.h"
#include "backup_ui/overview_page.h"
#include "backup_ui/widget_colours.h"
#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/busy_retry.h"
#include "core/guarded_call.h"
#include "core/scope_exit.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "library/db_thread.h"
#include "library/software_rec.h"
#include "platform/data_files.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "ui_common/object_names.h"
#include "ui_common/progress_panel.h"
#include "ui_common/qt_text.h"
#include "ui_common/workbench_frame.h"

namespace lanqi {

namespace {

QPushButton* ColouredButton(const char* caption, const QColor& colour, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // Starting from the button's own palette keeps the other colours as the style gives them.
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, colour);
  button->setPalette(palette);
  return button;
}

// A label above its edit, as a labelled edit shows it.
QWidget* Labelled(const char* caption, QWidget* edit, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(new QLabel(caption, box));
  // The layout makes box the edit's parent, whatever parent it was created with. The label stays a
  // separate widget, so disabling the edit does not grey it.
  layout->addWidget(edit);
  return box;
}

// The level is the index into LogLevelNames, so the names have to stand in the order of TLogLevel.
std::string LogLineText(TLogLevel level, const std::string& text) {
  return FormatDateTimeMs(LocalNowDateTime()) + " [" + LogLevelNames[level] + "] " + text;
}

// The time of day of a time picker, as a date-time fraction.
double TimeOfDay(const QTime& time) { return TimeFromMs(time.msecsSinceStartOfDay()); }
// The way back from TimeOfDay: noon is the fraction 0.5, which is 43,200,000 ms and shows as
// 12:00.
QTime PickerTime(double timeOfDay) { return QTime::fromMSecsSinceStartOfDay(TimeOfDayMs(timeOfDay)); }

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// FPort and FFrame have to be declared before FJob, which is given both. FPort adds the operation
// log to the caller's port; FAppPort is that port itself, used for messages and questions to the
// user.
TfmAutoBkupMaintainer::TfmAutoBkupMaintainer(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port,
                                             QWidget* parent)
    : QDialog(parent),
      FDM(dm),
      FLocalDB(localDB),
      FConfig(config),
      FAppPort(port),
      FPort(port, [this](TLogLevel level, const std::string& text) { LogLine(level, text); }),
      FServer(TBkupServer::FromConfig(config)),
      FWinPlatform(GetWinPlatform()),
      FFrame(new TWorkbenchFrame(
          *this, [&dm] { return dm.LastConnectFailure(); }, [&dm] { return dm.ConnectedServer(); })),
      FJob(*this, FPort, *FFrame) {
  CreateControls();
  FormCreate();
}

TfmAutoBkupMaintainer::~TfmAutoBkupMaintainer() {
  // The work may be starting a connection that reports to this window.
  FJob.Finish();
  // Comes after the job is finished, since ConnectToLibrary gives FFrame to StartConnect as the
  // receiver: detached earlier, it could be attached again by work still under way.
  FDM.AbandonConnect();
  FDM.DetachNotifyReceiver(FFrame);
}

// Handlers break off by exception (ShowError, Abort), and no exception may leave a slot into Qt's
// event loop, so each click runs inside RunGuarded. Signals that are not a push button's click are
// wrapped by hand in the same way.
void TfmAutoBkupMaintainer::Bind(QPushButton* button, void (TfmAutoBkupMaintainer::*handler)()) {
  connect(button, &QPushButton::clicked, this,
          [this, handler] { RunGuarded(FAppPort, [this, handler] { (this->*handler)(); }); });
}

void TfmAutoBkupMaintainer::CreateControls() {
  SetUpWorkbenchWindow(*this, "自动备份维护", 953, 570);

  pc = new QTabWidget(this);
  // The last callback uses tsBkupPlan, which is created only after this page. It captures this and
  // reads the member when called, so it must not be called before CreatePlanPage has returned.
  FGitPage = new TGitPage(
      FConfig, FJob, FWinPlatform, [this](TUserPort& port) { return DownloadGitInstaller(port); },
      [this] { pc->setCurrentWidget(tsBkupPlan); }, pc);
  tsBkupPlan = CreatePlanPage();
  tsOverview = new TOverviewPage(
      FConfig, FAppPort,
      [this] {
        std::vector<std::string> names;
        // FPlans is null until the window is first shown; until then the overview gets an empty
        // list of names.
        for (std::size_t i = 0; FPlans && i < FPlans->Count(); ++i) names.push_back(FPlans->Item(i).UserName);
        return names;
      },
      [this](const std::string& userName) { SelectPlanOfUser(userName); },
      [this](const QString& text) { FFrame->PanelMsg().setText(text); }, pc);
  pc->addTab(FGitPage, "安装配置Git");
  pc->addTab(tsBkupPlan, "维护自动备份");
  pc->addTab(tsOverview, "备份概况");
  // The server is asked when the page is first opened, then on its refresh button.
  connect(pc, &QTabWidget::currentChanged, this, [this, asked = false](int) mutable {
    if (asked || pc->currentWidget() != tsOverview) return;
    // Set before the refresh, so that one that fails is not started again by each change of page.
    // The flag lives in the lambda itself, which is why that is mutable.
    asked = true;
    tsOverview->Refresh();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(pc, 1);
  layout->addWidget(&FFrame->StatusBar());

  tmUpdateBackupLog = new QTimer(this);
  // One minute between readings of the log. The timer is only prepared here; FormShow starts it,
  // once there are plans and a log to show.
  tmUpdateBackupLog->setInterval(60000);
  connect(tmUpdateBackupLog, &QTimer::timeout, this, [this] { RunGuarded(FAppPort, [this] { tmUpdateBackupLogTimer(); }); });
  PopupMenu1 = new QMenu(this);
  miCleanLog = PopupMenu1->addAction("清空日志");
  connect(miCleanLog, &QAction::triggered, this, [this] { RunGuarded(FAppPort, [this] { miCleanLogClick(); }); });
  // Both logs share one menu. Its action does not learn which view opened it: miCleanLogClick goes
  // by the log page in front.
  for (TLogView* view : {synBkupLog, synOpLog}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { PopupMenu1->popup(view->mapToGlobal(at)); });
  }
  PopupPlans = new QMenu(this);
  miRestoreFiles = PopupPlans->addAction("恢复文件…");
  connect(miRestoreFiles, &QAction::triggered, this, [this] { RunGuarded(FAppPort, [this] { sbtRestoreFilesClick(); }); });
  lbxPlans->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lbxPlans, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    RunGuarded(FAppPort, [this, at] {
      QListWidgetItem* item = lbxPlans->itemAt(at);
      // No menu beside the rows, and none while a plan is being edited, since selecting a row
      // refills the fields and would lose what was typed.
      if (!item || FEditState == psNew || FEditState == psEdit) return;
      // The menu's action works on CurrentPlan, so the row under the mouse has to be selected and
      // shown before the menu opens.
      lbxPlans->setCurrentItem(item);
      lbxPlansClick();
      PopupPlans->popup(lbxPlans->viewport()->mapToGlobal(at));
    });
  });
  // Has to stay at the end: the list copies the pointers as they are now, so every control in it
  // must already have been created.
  NameObjects({{pc, "pc"}, {tsBkupPlan, "tsBkupPlan"}, {tsOverview, "tsOverview"}, {lbxPlans, "lbxPlans"}, {pnPlanDetail, "pnPlanDetail"},
               {leName, "leName"}, {sbtCreateTargetFolder, "sbtCreateTargetFolder"}, {leTargetFolder, "leTargetFolder"},
               {sbtBrowse, "sbtBrowse"}, {lbBkupTime, "lbBkupTime"}, {dtpBkupTime, "dtpBkupTime"},
               {sbtRandomTime, "sbtRandomTime"}, {lbLastExec, "lbLastExec"}, {pnEditOver, "pnEditOver"},
               {sbtSavePlan, "sbtSavePlan"}, {sbtDiscard, "sbtDiscard"}, {pnEditPlan, "pnEditPlan"},
               {sbtDeletePlan, "sbtDeletePlan"}, {sbtNewPlan, "sbtNewPlan"}, {sbtEditPlan, "sbtEditPlan"},
               {sbtCheckPlan, "sbtCheckPlan"}, {sbtExecNow, "sbtExecNow"}, {sbtRestoreFiles, "sbtRestoreFiles"},
               {pcLog, "pcLog"}, {tsBkupLog, "tsBkupLog"}, {tsOpLog, "tsOpLog"}, {synBkupLog, "synBkupLog"}, {synOpLog, "synOpLog"},
               {tmUpdateBackupLog, "tmUpdateBackupLog"}, {PopupMenu1, "PopupMenu1"}, {miCleanLog, "miCleanLog"},
               {PopupPlans, "PopupPlans"}, {miRestoreFiles, "miRestoreFiles"}});
}

QWidget* TfmAutoBkupMaintainer::CreatePlanPage() {
  auto* page = new QWidget(pc);
  auto* listGroup = new QGroupBox("已配置的自动备份", page);
  listGroup->setFixedWidth(185);
  lbxPlans = new QListWidget(listGroup);
  SetTipBackground(*lbxPlans, QPalette::Base);
  (new QVBoxLayout(listGroup))->addWidget(lbxPlans);
  // itemClicked comes from the mouse alone. Code that selects a row with setCurrentRow or
  // setCurrentItem gets no signal from it and has to call RefreshPlanView itself, as FormShow,
  // SelectPlanOfUser and the deletion do.
  connect(lbxPlans, &QListWidget::itemClicked, this, [this] { RunGuarded(FAppPort, [this] { lbxPlansClick(); }); });

  auto* right = new QWidget(page);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  auto* detailGroup = new QGroupBox("自动备份详情", right);
  auto* detailLayout = new QVBoxLayout(detailGroup);
  detailLayout->addWidget(CreatePlanDetail(detailGroup));

  // This row of buttons and pnEditPlan below take turns in the same place: SetEditState shows one
  // and hides the other.
  pnEditOver = new QWidget(detailGroup);
  auto* overLayout = new QHBoxLayout(pnEditOver);
  overLayout->setContentsMargins(0, 0, 0, 0);
  overLayout->addStretch(1);
  sbtSavePlan = ColouredButton("保存", QColor(0, 128, 0), pnEditOver);
  sbtDiscard = ColouredButton("放弃", QColor(255, 0, 0), pnEditOver);
  overLayout->addWidget(sbtSavePlan);
  overLayout->addWidget(sbtDiscard);
  pnEditPlan = new QWidget(detailGroup);
  auto* planLayout = new QHBoxLayout(pnEditPlan);
  planLayout->setContentsMargins(0, 0, 0, 0);
  sbtDeletePlan = ColouredButton("删除当前计划", QColor(255, 0, 0), pnEditPlan);
  sbtDeletePlan->setToolTip("删除自动备份计划");
  sbtExecNow = new QPushButton("立即执行备份", pnEditPlan);
  sbtRestoreFiles = new QPushButton("恢复文件", pnEditPlan);
  sbtRestoreFiles->setToolTip("从这个计划的备份中取回文件");
  sbtCheckPlan = ColouredButton("检查当前计划", QColor(128, 0, 0), pnEditPlan);
  sbtEditPlan = ColouredButton("修改当前计划", QColor(0, 0, 255), pnEditPlan);
  sbtNewPlan = ColouredButton("新建自动备份计划", QColor(0, 128, 0), pnEditPlan);
  planLayout->addWidget(sbtDeletePlan);
  planLayout->addStretch(1);
  for (QPushButton* button : {sbtExecNow, sbtRestoreFiles, sbtCheckPlan, sbtEditPlan, sbtNewPlan})
    planLayout->addWidget(button);
  detailLayout->addWidget(pnEditOver);
  detailLayout->addWidget(pnEditPlan);
  rightLayout->addWidget(detailGroup);
  rightLayout->addWidget(CreateLogPages(right), 1);

  auto* layout = new QHBoxLayout(page);
  layout->addWidget(listGroup);
  layout->addWidget(right, 1);

  Bind(sbtSavePlan, &TfmAutoBkupMaintainer::sbtSavePlanClick);
  Bind(sbtDiscard, &TfmAutoBkupMaintainer::sbtDiscardClick);
  Bind(sbtDeletePlan, &TfmAutoBkupMaintainer::sbtDeletePlanClick);
  Bind(sbtExecNow, &TfmAutoBkupMaintainer::sbtExecNowClick);
  Bind(sbtRestoreFiles, &TfmAutoBkupMaintainer::sbtRestoreFilesClick);
  Bind(sbtCheckPlan, &TfmAutoBkupMaintainer::sbtCheckPlanClick);
  Bind(sbtEditPlan, &TfmAutoBkupMaintainer::sbtEditPlanClick);
  Bind(sbtNewPlan, &TfmAutoBkupMaintainer::sbtNewPlanClick);
  return page;
}

QWidget* TfmAutoBkupMaintainer::CreatePlanDetail(QWidget* parent) {
  pnPlanDetail = new QFrame(parent);
  pnPlanDetail->setFrameShape(QFrame::Panel);
  pnPlanDetail->setFrameShadow(QFrame::Sunken);
  auto* grid = new QVBoxLayout(pnPlanDetail);

  auto* nameRow = new QHBoxLayout;
  leName = new QLineEdit(pnPlanDetail);
  sbtCreateTargetFolder = new QPushButton("为该用户创建工作文件目录", pnPlanDetail);
  nameRow->addWidget(Labelled("姓名", leName, pnPlanDetail), 1);
  nameRow->addWidget(sbtCreateTargetFolder, 0, Qt::AlignBottom);
  grid->addLayout(nameRow);

  auto* folderRow = new QHBoxLayout;
  leTargetFolder = new QLineEdit(pnPlanDetail);
  sbtBrowse = new QPushButton("...", pnPlanDetail);
  sbtBrowse->setFixedWidth(32);
  folderRow->addWidget(Labelled("自动备份目录", leTargetFolder, pnPlanDetail), 1);
  folderRow->addWidget(sbtBrowse, 0, Qt::AlignBottom);
  grid->addLayout(folderRow);

  // The time picker lies over the tail of its label: "未设置" shows exactly while it is hidden.
  auto* timeRow = new QHBoxLayout;
  // This area has no layout, since a layout would not let the picker cover the label; both are
  // placed by hand and the area gets a fixed size.
  auto* timeArea = new QWidget(pnPlanDetail);
  lbBkupTime = new QLabel("每日备份时间  未设置", timeArea);
  // Of two widgets with the same parent the later one lies on top, so the picker has to be created
  // after the label.
  dtpBkupTime = new QTimeEdit(timeArea);
  dtpBkupTime->setDisplayFormat("HH:mm");
  // Measured in the label's font, so the picker starts where the caption ends. With a caption 100
  // pixels wide and a picker whose hint is 62, the picker is 70 wide, stands at 100, and the area
  // is 170 wide.
  const int labelWidth = lbBkupTime->fontMetrics().horizontalAdvance("每日备份时间  ");
  const int pickerWidth = dtpBkupTime->sizeHint().width() + 8;
  lbBkupTime->setGeometry(0, 4, labelWidth + lbBkupTime->fontMetrics().horizontalAdvance("未设置") + 4, 24);
  dtpBkupTime->setGeometry(labelWidth, 0, pickerWidth, 30);
  timeArea->setFixedSize(labelWidth + pickerWidth, 30);
  sbtRandomTime = new QToolButton(pnPlanDetail);
  sbtRandomTime->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  sbtRandomTime->setAutoRaise(true);
  sbtRandomTime->setToolTip("随机生成时间[12:00~16:00]");
  lbLastExec = new QLabel("上次执行时间：", pnPlanDetail);
  SetTipBackground(*lbLastExec);
  timeRow->addWidget(timeArea);
  timeRow->addWidget(sbtRandomTime);
  timeRow->addStretch(1);
  timeRow->addWidget(lbLastExec);
  grid->addLayout(timeRow);

  // editingFinished comes on Enter and when the field loses the focus, not at each key, so a
  // folder is proposed for a whole name.
  connect(leName, &QLineEdit::editingFinished, this, [this] { RunGuarded(FAppPort, [this] { leNameEditingDone(); }); });
  Bind(sbtCreateTargetFolder, &TfmAutoBkupMaintainer::sbtCreateTargetFolderClick);
  Bind(sbtBrowse, &TfmAutoBkupMaintainer::sbtBrowseClick);
  connect(sbtRandomTime, &QToolButton::clicked, this, [this] { RunGuarded(FAppPort, [this] { sbtRandomTimeClick(); }); });
  return pnPlanDetail;
}

QWidget* TfmAutoBkupMaintainer::CreateLogPages(QWidget* parent) {
  pcLog = new QTabWidget(parent);
  tsBkupLog = new QWidget(pcLog);
  synBkupLog = new TLogView(tsBkupLog);
  (new QVBoxLayout(tsBkupLog))->addWidget(synBkupLog);
  tsOpLog = new QWidget(pcLog);
  synOpLog = new TLogView(tsOpLog);
  (new QVBoxLayout(tsOpLog))->addWidget(synOpLog);
  pcLog->addTab(tsBkupLog, "备份日志");
  pcLog->addTab(tsOpLog, "当前操作日志");
  return pcLog;
}

void TfmAutoBkupMaintainer::FormCreate() {
  // Adds to the title that SetUpWorkbenchWindow has set, so it has to run after CreateControls.
  setWindowTitle(windowTitle() + " -- 运行在" + Text(FWinPlatform) + "上");
}

void TfmAutoBkupMaintainer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, as when a minimised window is restored.
  // Running FormShow for it would load the plans again and throw away an edit in progress.
  if (event->spontaneous()) return;
  RunGuarded(FAppPort, [this] { FormShow(); });
}

void TfmAutoBkupMaintainer::FormShow() {
  synOpLog->SetLines({});
  // Every change is saved when it is made: closing writes nothing over what others saved since.
  FPlans = std::make_unique<TBkupPlans>(FLocalDB, false);
  lbxPlans->clear();
  // The rows get only their user names here; ShowPlanAges gives them their text. A row is then
  // selected before RefreshPlanView, which shows the selected plan, or goes to psNone when the
  // list is empty.
  for (std::size_t i = 0; i < FPlans->Count(); ++i) AddPlanItem(FPlans->Item(i));
  ShowPlanAges();
  if (lbxPlans->count() > 0) lbxPlans->setCurrentRow(0);
  RefreshPlanView(psView);
  ReloadBackupLog();
  tmUpdateBackupLog->start();
  setWindowState(windowState() | Qt::WindowMaximized);
  ChooseStartPage();
}

void TfmAutoBkupMaintainer::ChooseStartPage() {
  // The page is chosen in the callback, when it is known whether Git still needs setting up.
  FGitPage->ShowInstalledGit([this](bool needsSetup) {
    pc->setCurrentWidget(needsSetup ? static_cast<QWidget*>(FGitPage) : tsBkupPlan);
  });
}

// Called from work, not from the window's own handlers: both callers hold a TDBThread first, and
// the status line is changed through FJob.Post. FFrame receives the connection's notices, which is
// why the destructor has to detach it. The result is the state after the wait, so a failed attempt
// gives false.
bool TfmAutoBkupMaintainer::ConnectToLibrary() {
  FJob.Post([this] { FFrame->ShowDBState("连接数据库"); });
  FDM.LoadClientLibrary();
  FDM.StartConnect(FFrame);
  FDM.WaitConnect({});
  return FDM.AppDB.Connected();
}

std::string TfmAutoBkupMaintainer::DownloadGitInstaller(TUserPort& port) {
  const TDBThread thread;
  if (!ConnectToLibrary()) {
    port.ShowMessage("数据库连接失败，无法下载Git软件");
    Abort();
  }
  auto record = TSoftwareRec::CreateFind(FDM.AppDB, "Git", "", FWinPlatform);
  // An id of 0 means that the library has no Git record for this platform.
  if (record->sw_id == 0) {
    port.ShowMessage("没找到Git软件，无法下载Git软件");
    Abort();
  }
  // The file goes to the temporary folder under the name in the record. The conversions keep names
  // in UTF-8 whatever the system's own encoding of paths.
  record->local_file = PathToUtf8(std::filesystem::temp_directory_path() / PathFromUtf8(record->file_name));
  // The text is made here and moved into the lambda, so the posted call needs nothing of record,
  // which may be gone by the time it runs.
  FJob.Post([this, text = Text("正在下载 " + record->file_name + "/" + record->target_platform)] { FFrame->BeginBusy(text); });
  // Posted on every way out, also when the download throws, so each BeginBusy gets its EndBusy.
  const TScopeExit endDownload([this] {
    FJob.Post([this] { FFrame->EndBusy(); });
  });
  record->DownloadFile(FDM.AppDB, port, FJob.Progress());
  return record->local_file;
}

// A list can have a current item that is not selected, so both are asked. The result is null
// without a selection. It points into FPlans and is good only until that plan is deleted or the
// plans are loaded again; work that runs longer takes a copy.
TBkupPlan* TfmAutoBkupMaintainer::CurrentPlan() {
  QListWidgetItem* item = lbxPlans->currentItem();
  return item && item->isSelected() ? FPlans->FindByUser(item->data(Qt::UserRole).toString().toStdString()) : nullptr;
}

// Filling the fields from the stored plan is also how an edit is discarded: nothing typed has
// reached FPlans by then. The fields come first and the state after them, as SetEditState has the
// last word on whether the picker is visible.
void TfmAutoBkupMaintainer::RefreshPlanView(TPlanEditState state) {
  ShowCurrentPlan();
  if (state == psView && !CurrentPlan()) state = psNone;
  SetEditState(state);
}

void TfmAutoBkupMaintainer::ShowCurrentPlan() {
  const TBkupPlan* plan = CurrentPlan();
  if (!plan) return ClearPlanDetail();
  leName->setText(Text(plan->UserName));
  leTargetFolder->setText(Text(plan->BkupPath));
  dtpBkupTime->setTime(PickerTime(plan->BkupTime));
  dtpBkupTime->setVisible(true);
  ShowLastExec(plan);
}

void TfmAutoBkupMaintainer::ClearPlanDetail() {
  leName->clear();
  leTargetFolder->clear();
  dtpBkupTime->setTime(QTime(0, 0));
  dtpBkupTime->setVisible(false);
  ShowLastExec(nullptr);
}

// Without a plan the line shows "-" and the name for a backup that has not been run.
void TfmAutoBkupMaintainer::ShowLastExec(const TBkupPlan* plan) {
  const std::string time = plan ? plan->LastExecTimeText() : "-";
  const std::string result = plan ? plan->LastExecResultText() : ExecResultNames[erNotExecuted];
  lbLastExec->setText(Text("上次执行时间：" + time + "；结果：" + result));
}

// The state asked for is corrected first: viewing without a plan becomes psNone, editing without
// one becomes psNew. Callers can therefore ask for psView after any change of the list.
void TfmAutoBkupMaintainer::SetEditState(TPlanEditState state) {
  if (state == psView && !CurrentPlan()) state = psNone;
  if (state == psEdit && !CurrentPlan()) state = psNew;
  FEditState = state;
  const bool editing = state == psNew || state == psEdit;
  const bool viewing = state == psView;
  SetBackground(*pnPlanDetail, editing ? QColor(255, 255, 128) : QColor(204, 204, 204));
  // The name can be typed for a new plan only: it is the key by which rows, FPlans and the stored
  // results find the plan, so a changed one would no longer match them.
  leName->setEnabled(state == psNew);
  for (QWidget* control : std::initializer_list<QWidget*>{sbtCreateTargetFolder, leTargetFolder, sbtBrowse, dtpBkupTime,
                                                          sbtRandomTime, sbtSavePlan, sbtDiscard})
    control->setEnabled(editing);
  // The label itself stays enabled, so it is given the greyed text colour by hand when the picker
  // beside it cannot be used.
  QPalette label = lbBkupTime->palette();
  label.setColor(QPalette::WindowText, palette().color(editing ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  lbBkupTime->setPalette(label);
  dtpBkupTime->setVisible(state != psNone);
  // Locked while editing, because a click on a row would fill the fields from that plan over what
  // was typed.
  lbxPlans->setEnabled(!editing);
  sbtNewPlan->setEnabled(!editing);
  pnEditOver->setVisible(editing);
  pnEditPlan->setVisible(!editing);
  // These need a plan to work on; in psNone only the button for a new plan can be used.
  for (QPushButton* button : {sbtDeletePlan, sbtExecNow, sbtRestoreFiles, sbtCheckPlan, sbtEditPlan})
    button->setEnabled(viewing);
  // Replaces the 00:00 that ClearPlanDetail leaves in the picker.
  if (state == psNew) sbtRandomTimeClick();
}

// Does not return: Abort ends the handler. The checks in sbtSavePlanClick count on this and have
// no return of their own.
void TfmAutoBkupMaintainer::ShowError(const std::string& text) {
  FAppPort.ShowError(text);
  Abort();
}

// Everything logged through FPort arrives here, on the operation log. It is kept in the view
// alone, while the backup log is read from its file.
void TfmAutoBkupMaintainer::LogLine(TLogLevel level, const std::string& text) {
  synOpLog->AppendLine(Text(LogLineText(level, text)));
}

void TfmAutoBkupMaintainer::ShowLogPage(QWidget* page) {
  pcLog->setCurrentWidget(page);
  // repaint draws at once rather than at the next turn of the event loop, so the page is already
  // seen when the handler goes on.
  repaint();
}

void TfmAutoBkupMaintainer::SelectPlanOfUser(const std::string& userName) {
  // Leaves an edit alone, since showing another plan would overwrite its fields. A name that is
  // not in the list changes nothing either, not even the page.
  if (FEditState == psNew || FEditState == psEdit) return;
  for (int i = 0; i < lbxPlans->count(); ++i)
    if (lbxPlans->item(i)->data(Qt::UserRole).toString().toStdString() == userName) {
      lbxPlans->setCurrentRow(i);
      pc->setCurrentWidget(tsBkupPlan);
      RefreshPlanView(psView);
      return;
    }
}

void TfmAutoBkupMaintainer::ReloadBackupLog() {
  std::vector<std::string> lines;
  // A log the daemon holds too long fails the reading: what was shown stays until the next one.
  FLocalDB.ReadBkupLogLines(lines);
  synBkupLog->SetLines(lines);
  repaint();
}

// For the readings asked for during and right after a run. Only EFileBusy is dropped; other errors
// go on to the caller.
void TfmAutoBkupMaintainer::ReloadBackupLogUnlessHeld() {
  try {
    ReloadBackupLog();
  } catch (const EFileBusy&) {
    // A run holds the log for its next line; that line, or the next reading, shows it.
  }
}

void TfmAutoBkupMaintainer::lbxPlansClick() { RefreshPlanView(psView); }

void TfmAutoBkupMaintainer::sbtNewPlanClick() {
  ShowLogPage(tsOpLog);
  // Has to come before SetEditState, which shows the picker and sets a random time: afterwards it
  // would hide the one and reset the other. The list keeps its selected row, so discarding returns
  // to that plan, and saving must not take CurrentPlan for the new one.
  ClearPlanDetail();
  SetEditState(psNew);
  leName->setFocus();
}

void TfmAutoBkupMaintainer::sbtEditPlanClick() {
  ShowLogPage(tsOpLog);
  SetEditState(psEdit);
}

void TfmAutoBkupMaintainer::sbtDiscardClick() { RefreshPlanView(psView); }

void TfmAutoBkupMaintainer::leNameEditingDone() {
  leName->setText(Text(Trimmed(leName->text())));
  // A folder already entered is kept; one is proposed only for a name with an empty folder field.
  if (!Trimmed(leTargetFolder->text()).empty() || leName->text().isEmpty()) return;
  leTargetFolder->setText(Text(ProposedWorkFolder(Trimmed(leName->text()))));
}

void TfmAutoBkupMaintainer::sbtBrowseClick() {
  std::string folder;
  if (FAppPort.SelectFolder("请选择一个文件夹", folder)) leTargetFolder->setText(Text(folder));
}

void TfmAutoBkupMaintainer::sbtCreateTargetFolderClick() {
  const std::string name = Trimmed(leName->text());
  leName->setText(Text(name));
  if (name.empty()) {
    FAppPort.MessageBox({TMsgKind::Information, "提示", "请先输入姓名", TMsgButtons::OK, TMsgResult::OK});
    Abort();
  }
  std::vector<std::string> roots;
  GetLocalDrives(roots);
  int choice = 0;
  // The answer is an index into roots, so it is tested against both ends before it is used. No
  // answer leaves the field as it was.
  if (!FAppPort.SelectItem("请选择", "在哪个磁盘上创建工作文件目录", roots, choice) || choice < 0 ||
      choice >= static_cast<int>(roots.size()))
    return;
  const std::string folder = WorkFolderOf(roots[static_cast<std::size_t>(choice)], name);
  // The field changes only when the folder was created, so a failure keeps the earlier path.
  if (CreateWorkFolder(folder, FPort)) leTargetFolder->setText(Text(folder));
}

void TfmAutoBkupMaintainer::sbtRandomTimeClick() {
  const int minute = RandomBackupMinuteOfDay();
  // Minute 750 of the day is 750 / 60 = 12 hours and 30 minutes over, so the picker shows 12:30.
  dtpBkupTime->setTime(QTime(minute / 60, minute % 60));
}

void TfmAutoBkupMaintainer::sbtSavePlanClick() {
  ShowLogPage(tsOpLog);
  const std::string name = Trimmed(leName->text());
  leName->setText(Text(name));
  if (name.empty()) ShowError("用户名不能为空");
  // Only a new plan can bring in a second name, as the field is locked otherwise. Case is ignored:
  // with "Li" in the list, "li" is refused too.
  if (FEditState == psNew)
    for (int i = 0; i < lbxPlans->count(); ++i)
      if (lbxPlans->item(i)->data(Qt::UserRole).toString().compare(Text(name), Qt::CaseInsensitive) == 0)
        ShowError("这台电脑上已经有用户\"" + name + "\"备份计划，不能再为该用户新建备份计划");
  const std::string folder = Trimmed(leTargetFolder->text());
  leTargetFolder->setText(Text(folder));
  if (folder.empty()) ShowError("自动备份目录不能为空");
  // Values that would name another repository or folder, or not fit plan.data, go no further.
  if (const std::string error = UserNameError(name); !error.empty()) ShowError(error);
  if (const std::string error = PlanFolderError(folder); !error.empty()) ShowError(error);
  // Creates the folder if it is missing. It comes after the checks of name and folder, so a
  // refused value leaves no folder behind.
  ForceDirectories(folder);
  std::error_code ec;
  // With ec the test gives false rather than throwing, so a path that cannot be read and a path
  // that is a file end in the same message.
  if (!std::filesystem::is_directory(PathFromUtf8(folder), ec)) ShowError("指定的目录不存在");
  TBkupPlan plan;
  plan.UserName = name;
  plan.BkupPath = folder;
  plan.BkupTime = TimeOfDay(dtpBkupTime->time());
  // FPlans is not touched until the check has passed. An empty result leaves the window in its
  // edit state with the fields as typed, ready for another try. isNew is taken at the click, so
  // the callback does not depend on the state at its own time.
  FJob.Run<std::optional<TBkupPlan>>(
      "正在检查备份计划",
      [this, plan](TUserPort& port) {
        NewDaemonLink(port)->EnsureDaemon();
        return CheckPlanWork(port, plan);
      },
      [this, isNew = FEditState == psNew](std::optional<TBkupPlan>& checked) {
        if (!checked) return;
        if (isNew) {
          // FPlans takes over the new plan and the row is made from it. Selecting the row makes it
          // the CurrentPlan that RefreshPlanView shows at the end.
          lbxPlans->setCurrentItem(AddPlanItem(FPlans->Add(std::make_unique<TBkupPlan>(*checked))));
        } else if (TBkupPlan* current = CurrentPlan()) {
          current->Assign(*checked);
        }
        // A new row has no text until this call.
        ShowPlanAges();
        FPlans->Save();
        LogInfo("请注意：只有用户登录Windows以后自动备份才有效。");
        RefreshPlanView(psView);
      });
}

void TfmAutoBkupMaintainer::sbtCheckPlanClick() {
  const TBkupPlan* plan = CurrentPlan();
  if (!plan) return;
  ShowLogPage(tsOpLog);
  FJob.Run<std::optional<TBkupPlan>>(
      "正在检查备份计划", [this, plan = *plan](TUserPort& port) { return CheckPlanWork(port, plan); },
      [this](std::optional<TBkupPlan>& checked) {
        // Looked up again by name, as the work had only a copy. An empty result changes no plan.
        // FPlans is not saved here: a backup made by the check was already stored by
        // CheckPlanWork.
        if (TBkupPlan* current = checked ? FPlans->FindByUser(checked->UserName) : nullptr) current->Assign(*checked);
        ShowPlanAges();
        ShowLastExec(CurrentPlan());
      });
}

std::unique_ptr<TDaemonLink> TfmAutoBkupMaintainer::NewDaemonLink(TUserPort& port) {
  // The callback runs only when the link asks for the desk guard, so the library is not connected
  // for a link that never does. It makes its own TDBThread, since it runs on the thread of whoever
  // uses the link. The link keeps this window in its callback and must not outlive it.
  auto link = std::make_unique<TDaemonLink>(FLocalDB, port, [this](const std::string& folder) {
    const TDBThread thread;
    // Opened alone (from the daemon's notice), the window has not connected to the library yet.
    if (!FDM.AppDB.Connected() && !ConnectToLibrary()) throw EAppError("无法连接软件库：" + FDM.LastConnectFailure());
    try {
      return FDM.FetchDeskGuard(folder);
    } catch (const EDBError& error) {
      throw EAppError("无法连接软件库：" + DescribeConnectFailure(error));
    }
  });
  link->ReplyWaitMilliseconds = DaemonReplyWaitMilliseconds;
  return link;
}

// The plan comes by value, so the check may change it freely. The caller gets the changed copy
// back and puts it into FPlans, or gets nothing when the check fails.
std::optional<TBkupPlan> TfmAutoBkupMaintainer::CheckPlanWork(TUserPort& port, TBkupPlan plan) {
  // The check backs the folder up: a busy server gets the time a backup run gives it.
  const TBusyRetryScope retries(BackupRunRetryTime, [&port](const std::string& line) { port.LogLine(llWarn, line); });
  TBkupRepoCheck check(FServer, port);
  if (!check.CheckPlan(&plan)) return std::nullopt;
  // A check that backed the folder up is the plan's last successful backup, as a run would be.
  if (check.BackedUpTheFolder()) {
    // One reading of the clock goes into both times, so the last run and the last success are the
    // same moment.
    plan.LastExecTime = plan.LastSuccessTime = FLocalDB.Now();
    plan.LastExecResult = erSucceeded;
    FLocalDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
  }
  return plan;
}

void TfmAutoBkupMaintainer::sbtDeletePlanClick() {
  ShowLogPage(tsOpLog);
  TBkupPlan* plan = CurrentPlan();
  if (!plan) return;
  std::optional<TPlanRemoval> removal;
  // Only test users are offered the removal of folders and repositories; for others the one choice
  // is to remove the plan, after a confirmation. Cancelling leaves removal empty and nothing is
  // done.
  if (IsTestUser(plan->UserName)) {
    int selected = 0;
    if (!FAppPort.SelectItem("请选择删除项",
                             "系统规定用户名以test开头的是测试用户，允许删除所有相关数据。请选择要删除的项目",
                             {"删除自动备份计划", "删除本地文件夹(含本地备份库)", "删除服务器上的备份库", "删除所有相关数据"},
                             selected) ||
        selected < 0 || selected > static_cast<int>(TPlanRemoval::Everything))
      return;
    // The index is cast straight to TPlanRemoval, so the choices above have to stand in the order
    // of its values, with Everything last. A new choice has to be added in both places.
    removal = static_cast<TPlanRemoval>(selected);
  } else if (FAppPort.ConfirmOKCancel("确认操作", "确定要删除本电脑上\"" + plan->UserName + "\"的自动备份计划吗?", false)) {
    removal = TPlanRemoval::Plan;
  }
  if (!removal) return;
  FJob.Run<bool>(
      "正在删除", [this, plan = *plan, removal](TUserPort& port) { return RemovePlanData(FServer, port, plan, *removal); },
      [this, userName = plan->UserName, removal](bool& removed) {
        // Whether the plan leaves the list depends on what was chosen, not on removed, which only
        // picks the message at the end.
        if (RemovesPlan(*removal)) {
          const int index = FPlans->IndexOf(FPlans->FindByUser(userName));
          if (index >= 0) FPlans->Delete(static_cast<std::size_t>(index));
          // The current row is taken for the deleted plan's row, so the selection must stay where
          // it was at the click.
          const int row = lbxPlans->currentRow();
          // takeItem hands the row over to the caller; the temporary pointer deletes it at once.
          std::unique_ptr<QListWidgetItem>(lbxPlans->takeItem(row));
          // The row above is selected next: after row 2 it is row 1, after row 0 the new row 0.
          // With no rows left, RefreshPlanView goes to psNone.
          if (lbxPlans->count() > 0) lbxPlans->setCurrentRow(row > 0 ? row - 1 : 0);
          FPlans->Save();
          RefreshPlanView(psView);
        }
        if (removed)
          FAppPort.ShowMessage("删除已完成");
        else
          FAppPort.ShowError("没有全部删除，原因见当前操作日志");
      });
}

void TfmAutoBkupMaintainer::sbtExecNowClick() {
  ShowLogPage(tsBkupLog);
  const TBkupPlan* plan = CurrentPlan();
  if (!plan) return;
  // During the run the log is read again at its posted steps instead. The timer is stopped only
  // after the test for a plan, as the early return would leave it stopped.
  tmUpdateBackupLog->stop();
  FJob.Run<bool>(
      "正在执行备份",
      [this, plan = *plan, progress = FJob.Progress()](TUserPort& port) mutable {
        // plan here is the lambda's own copy, which outlives this scope. A wait for the busy
        // server is written to the backup log, and the view then reads it from there.
        const TBusyRetryScope retries(BackupRunRetryTime, [this, &plan](const std::string& line) {
          FLocalDB.AddBkupLog(plan.UserName, llWarn, line);
          FJob.Post([this] { ReloadBackupLogUnlessHeld(); });
        });
        // The link is a temporary that lives to the end of this whole expression, so it is there
        // for the entire run.
        return RunManualBackup(*NewDaemonLink(port), FLocalDB, plan, FServer, std::string(AppTitle) + "中手动执行的备份",
                               [this] { FJob.Post([this] { ReloadBackupLogUnlessHeld(); }); }, progress);
      },
      [this](bool& ran) {
        // False means that the daemon was busy and no backup ran, so there are no new results to
        // load.
        if (!ran) return FAppPort.ShowMessage(DaemonBusyText);
        // The run kept its time and result where the daemon keeps its own.
        FPlans->LoadLastResults();
        ShowLastExec(CurrentPlan());
        ShowPlanAges();
      },
      [this] {
        // Also after an error: the log is shown, the timer runs again.
        const TScopeExit restart([this] { tmUpdateBackupLog->start(); });
        ReloadBackupLogUnlessHeld();
      });
}

void TfmAutoBkupMaintainer::sbtRestoreFilesClick() {
  TBkupPlan* plan = CurrentPlan();
  if (!plan) return;
  ShowLogPage(tsOpLog);
  // The window gets a way to make links rather than a link, so each can report to the port of the
  // work that uses it. LogLine puts its messages on this window's operation log. exec returns only
  // when it is closed, and the backup log is read again after that.
  TfmRestoreFiles window(*plan, FServer, FLocalDB, [this](TUserPort& port) { return NewDaemonLink(port); }, FAppPort,
                         [this](TLogLevel level, const std::string& text) { LogLine(level, text); }, this);
  window.exec();
  ReloadBackupLog();
}

void TfmAutoBkupMaintainer::tmUpdateBackupLogTimer() {
  // Stopped and started again, the timer counts its minute from the end of this reading, not from
  // its beginning.
  tmUpdateBackupLog->stop();
  // Also after a failure (a file held too long): the next minute tries again.
  const TScopeExit restart([this] { tmUpdateBackupLog->start(); });
  ReloadBackupLog();
  // The daemon's runs change the plans' results meanwhile.
  FPlans->LoadLastResults();
  ShowPlanAges();
  // Only while viewing: during the entry of a new plan the line is cleared for that plan, but
  // CurrentPlan would still give the selected row's.
  if (FEditState == psView) ShowLastExec(CurrentPlan());
}

QListWidgetItem* TfmAutoBkupMaintainer::AddPlanItem(const TBkupPlan& plan) {
  // Given the list as parent, the item is appended to it and owned by it. The name is kept as data
  // because the text will also hold the backup's age, so it cannot serve as the key.
  auto* item = new QListWidgetItem(lbxPlans);
  item->setData(Qt::UserRole, Text(plan.UserName));
  return item;
}

void TfmAutoBkupMaintainer::ShowPlanAges() {
  // Read once, so all rows are measured against the same moment.
  const double now = FLocalDB.Now();
  const int warningDays = BackupWarningDays(FConfig);
  TFirstSeenPlans firstSeen(FLocalDB.FDataDir);
  for (int i = 0; i < lbxPlans->count(); ++i) {
    QListWidgetItem* item = lbxPlans->item(i);
    const TBkupPlan* plan = FPlans->FindByUser(item->data(Qt::UserRole).toString().toStdString());
    if (!plan) continue;
    const TPlanAge age = PlanAge(*plan, firstSeen.FirstSeen(plan->UserName, now), now, warningDays);
    item->setText(Text(plan->UserName + "\n" + PlanAgeText(*plan, age)));
    item->setToolTip(Text(PlanAgeTip(*plan, age)));
    // An empty brush gives the row the list's own colour again, which takes back the red of an
    // earlier call once the backup is recent enough.
    item->setForeground(age.PastWarningAge ? QBrush(Qt::red) : QBrush());
  }
}

void TfmAutoBkupMaintainer::miCleanLogClick() {
  if (pcLog->currentWidget() == tsBkupLog) {
    // Deletes the file itself, so those lines are gone for good; the view is cleared after it, so
    // that a failed deletion leaves them shown. The other log has no file and only its view is
    // emptied.
    FLocalDB.DeleteBkupLogFile();
    synBkupLog->SetLines({});
  } else {
    synOpLog->SetLines({});
  }
}

void ShowAutoBkupMaintainer(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port) {
  dm.LoadClientLibrary();
  // The window lives on the stack: exec holds the caller until it is closed, and its destructor
  // then ends the job and the connection while dm, localDB and port still exist.
  TfmAutoBkupMaintainer window(dm, localDB, config, port);
  window.exec();
}

}  // namespace lanqi
