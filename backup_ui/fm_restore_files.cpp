/*
 * Lets the user choose one backup of a plan, shows its files marked against the folder as it is
 * now, and restores a choice of them. The first showing of the window starts a chain: the backup
 * records are read, the first is selected, and its files are read, each read being a job whose
 * callback fills the window. FBackups and FFiles keep the last results, and the buttons are
 * enabled from them. A restore reads the backup again against its destination, asks the user,
 * works through a daemon link, and then reads the files once more so that the marks are fresh.
 */
#include "backup_ui/fm_restore_files.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "backup_ui/log_view.h"
#include "core/guarded_call.h"
#include "core/text_utils.h"
#include "core/work_stop.h"
#include "ui_common/elided_label.h"
#include "ui_common/object_names.h"
#include "ui_common/progress_panel.h"
#include "ui_common/qt_text.h"
#include "ui_common/workbench_status.h"

namespace lanqi {

namespace {

// Column 0 of each file and folder item keeps its full path under this role. The filter and
// ChosenPaths read it, because the visible text is only the last part of the path.
constexpr int PathRole = Qt::UserRole;

const char* StateText(TFileState state) {
  switch (state) {
    case TFileState::Changed: return "与现在不同";
    case TFileState::Missing: return "现在缺少";
    // Same leaves the switch for the return below.
    case TFileState::Same: break;
  }
  return "相同";
}

// A folder shows the most urgent state of what it holds.
TFileState Worse(TFileState a, TFileState b) {
  // Missing outranks Changed, which outranks Same: a folder holding one changed and one missing
  // file shows as missing.
  const auto rank = [](TFileState state) {
    return state == TFileState::Missing ? 2 : state == TFileState::Changed ? 1 : 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

// An unchanged item keeps the list's own colour, and an unchanged folder has no text in the third
// column. A folder item is made with its name only, so the text of column 2 is set first: that
// gives the item three columns, and the loop then colours all of them.
void Mark(QTreeWidgetItem& item, TFileState state, bool folder) {
  if (state == TFileState::Same) return;
  item.setText(2, folder ? (state == TFileState::Missing ? "含缺少的文件" : "含不同的文件") : StateText(state));
  const QColor colour = state == TFileState::Missing ? LogErrorColour : LogWarnColour;
  for (int column = 0; column < item.columnCount(); ++column) item.setForeground(column, colour);
}

QTreeWidget* NewList(const QStringList& headers, QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setHeaderLabels(headers);
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, LogViewBackground);
  colours.setColor(QPalette::Text, LogViewText);
  list->setPalette(colours);
  return list;
}

// Shows a file's or folder's item when the filter matches its path; a folder also when it
// holds a shown item. True when the item is shown.
bool FilterItem(QTreeWidgetItem& item, const QString& filter) {
  // The whole path is compared, so "docs/a" finds the file docs/a.txt but not the folder docs,
  // which then stays visible only because it holds a shown item.
  const bool matches = filter.isEmpty() || item.data(0, PathRole).toString().contains(filter, Qt::CaseInsensitive);
  // The recursive call stands to the left of the ||, so it runs for every child, even after one
  // was shown. The other way round, later children would keep the hidden state of the previous
  // filter.
  bool holdsShown = false;
  // Everything in a matching folder is shown.
  for (int i = 0; i < item.childCount(); ++i)
    holdsShown = FilterItem(*item.child(i), matches ? QString() : filter) || holdsShown;
  item.setHidden(!matches && !holdsShown);
  return matches || holdsShown;
}

}  // namespace

// The plan and the server are kept as copies, while localDB and port are references and must
// outlive the dialog. FJob is the last member, so it is destroyed before the data its callbacks
// use. Nothing is read here; that waits until the window is shown.
TfmRestoreFiles::TfmRestoreFiles(const TBkupPlan& plan, const TBkupServer& server, TdmLocalDB& localDB,
                                 TNewDaemonLink newDaemonLink, TUserPort& port, TOperationLog operationLog,
                                 QWidget* parent)
    : QDialog(parent),
      FPlan(plan),
      FServer(server),
      FLocalDB(localDB),
      FNewDaemonLink(std::move(newDaemonLink)),
      FPort(port),
      FOperationLog(std::move(operationLog)),
      FJob(*this, port) {
  CreateControls();
}

void TfmRestoreFiles::CreateControls() {
  SetUpWorkbenchWindow(*this, Text("恢复文件 -- " + FPlan.UserName), 953, 570);
  auto* heading = new TElidedLabel(Text("用户\"" + FPlan.UserName + "\"的工作文件目录：" + FPlan.BkupPath), this);
  heading->setObjectName("lbFolder");
  lbSource = new TElidedLabel(this);

  auto* splitter = new QSplitter(this);
  lvBackups = NewList({"备份时间", "改动文件", "说明"}, splitter);
  lvBackups->setRootIsDecorated(false);
  lvBackups->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* right = new QWidget(splitter);
  leFilter = new QLineEdit(right);
  leFilter->setPlaceholderText("按名称或路径筛选");
  leFilter->setClearButtonEnabled(true);
  tvFiles = NewList({"名称", "大小", "与现在相比"}, right);
  tvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvFiles->header()->setStretchLastSection(false);
  tvFiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(leFilter);
  rightLayout->addWidget(tvFiles, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({480, 470});

  auto* buttons = new QHBoxLayout;
  sbtRestoreOriginal = new QPushButton("恢复到原位置", this);
  sbtRestoreElsewhere = new QPushButton("恢复到其他文件夹…", this);
  sbtRestoreMissing = new QPushButton("恢复缺少的文件", this);
  sbtCancel = new QPushButton("取消恢复", this);
  // Visible only during a restore: Restore shows it and its closing callback hides it again.
  sbtCancel->setVisible(false);
  auto* close = new QPushButton("关闭", this);
  for (QPushButton* button : {sbtRestoreOriginal, sbtRestoreElsewhere, sbtRestoreMissing}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(sbtCancel);
  buttons->addWidget(close);

  auto* bar = new QStatusBar(this);
  bar->setSizeGripEnabled(false);
  PanelMsg = new TElidedLabel(bar);
  PanelProgress = new TProgressPanel(bar);
  PanelProgress->setFixedWidth(300);
  bar->addWidget(PanelMsg, 1);
  bar->addPermanentWidget(PanelProgress);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(heading);
  layout->addWidget(lbSource);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  layout->addWidget(bar);

  // Turns a method into a slot that runs inside RunGuarded. The slot holds this and the method
  // pointer by value, so it stays valid after CreateControls has returned.
  const auto guarded = [this](void (TfmRestoreFiles::*handler)()) {
    return [this, handler] { RunGuarded(FPort, [this, handler] { (this->*handler)(); }); };
  };
  // Choosing another backup reads its files. ShowBackups blocks this signal while it fills the
  // list.
  connect(lvBackups, &QTreeWidget::itemSelectionChanged, this, guarded(&TfmRestoreFiles::ReadFiles));
  connect(tvFiles, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(leFilter, &QLineEdit::textChanged, this, guarded(&TfmRestoreFiles::ApplyFilter));
  const auto restoreChosen = [this](bool elsewhere) {
    return [this, elsewhere] { RunGuarded(FPort, [this, elsewhere] { RestoreChosen(elsewhere); }); };
  };
  connect(sbtRestoreOriginal, &QPushButton::clicked, this, restoreChosen(false));
  connect(sbtRestoreElsewhere, &QPushButton::clicked, this, restoreChosen(true));
  connect(sbtRestoreMissing, &QPushButton::clicked, this, guarded(&TfmRestoreFiles::RestoreMissing));
  // Only asks for a stop. The restore hears of it through its progress callback, so the window
  // stays busy until the job has ended.
  connect(sbtCancel, &QPushButton::clicked, this, [this] { FJob.Stop(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  NameObjects({{lbSource, "lbSource"}, {lvBackups, "lvBackups"}, {leFilter, "leFilter"}, {tvFiles, "tvFiles"},
               {sbtRestoreOriginal, "sbtRestoreOriginal"}, {sbtRestoreElsewhere, "sbtRestoreElsewhere"},
               {sbtRestoreMissing, "sbtRestoreMissing"}, {sbtCancel, "sbtCancel"}, {PanelMsg, "PanelMsg"},
               {PanelProgress, "PanelProgress"}});
  // Must come after the widgets are made, since it uses the buttons and the file list. With
  // nothing read yet, it disables the three restore buttons.
  UpdateButtons();
}

void TfmRestoreFiles::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt sends a show event each time a hidden window appears again; the records are read only for
  // the first.
  if (FShown) return;
  FShown = true;
  RunGuarded(FPort, [this] { ReadBackups(); });
}

void TfmRestoreFiles::closeEvent(QCloseEvent* event) {
  // A restore under way stops at once, however long it waits for the daemon: a file being
  // written is left as it was, and the daemon is told to resume without waiting for its answer.
  if (FRestoring) {
    // Only a restore is finished here. While backups or files are merely being read, FRestoring is
    // false and the window simply closes.
    FJob.Finish();
    FRestoring = false;
  }
  QDialog::closeEvent(event);
}

// Going busy disables the lists, the filter and the restore buttons. Coming back does not enable
// the buttons outright but leaves them to UpdateButtons, since each depends on what was read and
// chosen.
void TfmRestoreFiles::SetBusy(bool busy, const QString& text) {
  for (QWidget* control : std::initializer_list<QWidget*>{lvBackups, leFilter, tvFiles}) control->setEnabled(!busy);
  PanelMsg->setText(text);
  if (busy) {
    for (QPushButton* button : {sbtRestoreOriginal, sbtRestoreElsewhere, sbtRestoreMissing}) button->setEnabled(false);
  } else {
    UpdateButtons();
  }
}

void TfmRestoreFiles::UpdateButtons() {
  // FFiles.Read is false before the first read, during a new one and after a failed one, so no
  // restore can start from an empty or outdated list.
  const bool ready = !Reading() && !FRestoring && FFiles.Read;
  // Items hidden by the filter do not count as chosen, so filtering away the whole selection
  // disables these two buttons.
  sbtRestoreOriginal->setEnabled(ready && !ChosenPaths().empty());
  sbtRestoreElsewhere->setEnabled(ready && !ChosenPaths().empty());
  // Depends on neither the selection nor the filter: it covers the whole backup.
  sbtRestoreMissing->setEnabled(ready && !MissingFiles(FFiles.Files).empty());
}

void TfmRestoreFiles::ReadBackups() {
  SetBusy(true, "正在读取备份记录…");
  // The work gets its own copies of the plan and the server, so it does not reach into the window
  // from another thread.
  FJob.Start<TPlanBackups>([plan = FPlan, server = FServer](TUserPort&) { return ReadPlanBackups(plan, server); },
                           [this](TPlanBackups& backups) { ShowBackups(backups); });
}

void TfmRestoreFiles::ShowBackups(TPlanBackups& backups) {
  FBackups = std::move(backups);
  const THistorySource source = FBackups.History.Source;
  lbSource->setText(Text(FBackups.History.SourceLine));
  // Read from this computer only: a warning's colour; nothing to read: an error's.
  QPalette colours = lbSource->palette();
  QColor colour = palette().color(QPalette::WindowText);
  if (source != THistorySource::Server) colour = source == THistorySource::None ? Qt::red : Qt::darkYellow;
  colours.setColor(QPalette::WindowText, colour);
  lbSource->setPalette(colours);
  // The controls come back before the list is filled. If there is a backup, ReadFiles at the end
  // makes the window busy again.
  SetBusy(false, source == THistorySource::None ? QString("没有可以读取的备份")
                                                 : Text(std::to_string(FBackups.History.Backups.size()) + "个备份"));
  // Clearing the list and setting the current item would emit itemSelectionChanged and start
  // ReadFiles. The signals stay blocked until this method returns, so the direct call at the end
  // is the only one.
  const QSignalBlocker quiet(lvBackups);
  lvBackups->clear();
  // Rows are added in the order of the records and must stay so: ChosenBackup uses the row number
  // as the index into them.
  for (const auto& backup : FBackups.History.Backups) {
    auto* item = new QTreeWidgetItem(lvBackups, {Text(backup.Time + (backup.ClockWrong ? WrongClockMark : "")),
                                                 QString::number(backup.ChangedFiles), Text(backup.Message)});
    if (backup.ClockWrong) item->setToolTip(0, "这个备份记下的时间早于它之前的备份：备份时这台电脑的时钟不对");
  }
  if (lvBackups->topLevelItemCount() == 0) {
    // An empty list from the server means that no backup was made yet. With no source the earlier
    // message stays, and with a source on this computer the count of 0 stays.
    if (source == THistorySource::Server) PanelMsg->setText("还没有备份");
    return;
  }
  lvBackups->setCurrentItem(lvBackups->topLevelItem(0));
  ReadFiles();
}

// Returns none when no row is current, as the row is then -1. The pointer leads into FBackups and
// is valid only until ShowBackups replaces it, so work that ends later must copy the record.
const TBackupRecord* TfmRestoreFiles::ChosenBackup() const {
  const int row = lvBackups->indexOfTopLevelItem(lvBackups->currentItem());
  if (row < 0 || row >= static_cast<int>(FBackups.History.Backups.size())) return nullptr;
  return &FBackups.History.Backups[static_cast<std::size_t>(row)];
}

void TfmRestoreFiles::ReadFiles() {
  const TBackupRecord* backup = ChosenBackup();
  // ShowBackups calls this from a job's callback, so the chain relies on the job no longer
  // counting as running by then.
  if (!backup || Reading()) return;
  // Emptied before the read starts, so that the buttons stay disabled and nothing of the previous
  // backup can be restored under the new one's name.
  FFiles = {};
  tvFiles->clear();
  SetBusy(true, Text("正在读取" + backup->Time + "的备份…"));
  FJob.Start<TBackupFiles>(
      [backups = FBackups, commit = backup->Commit, folder = FPlan.BkupPath](TUserPort&) {
        return ReadPlanBackupFiles(backups, commit, folder);
      },
      [this](TBackupFiles& files) { ShowFiles(files); });
}

void TfmRestoreFiles::ShowFiles(TBackupFiles& files) {
  FFiles = std::move(files);
  tvFiles->clear();
  if (!FFiles.Read) {
    // The list stays empty and FFiles.Read false, so the restore buttons remain disabled while
    // another backup can still be chosen.
    SetBusy(false, "读取备份失败");
    FPort.ShowError("读取备份失败：" + FFiles.Output);
    return;
  }
  // Keyed by the full path, so that a/x and b/x are two folders. Each entry holds the folder's
  // item and the worst state found under it so far.
  std::map<std::string, std::pair<QTreeWidgetItem*, TFileState>> folders;
  for (const auto& file : FFiles.Files) {
    QTreeWidgetItem* parent = nullptr;
    std::string path;
    // Visits each parent folder of the file, outermost first. For docs/old/a.txt the slashes are
    // at 4 and 8, so path becomes "docs", then "docs/old", and each item is created under the one
    // before it.
    for (std::size_t slash = file.Path.find('/'); slash != std::string::npos; slash = file.Path.find('/', slash + 1)) {
      path = file.Path.substr(0, slash);
      // A path seen for the first time gets an entry with a null item, which is how the code below
      // knows that the folder must be created.
      auto& [folder, state] = folders[path];
      if (!folder) {
        const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        folder = parent ? new QTreeWidgetItem(parent, {Text(name)}) : new QTreeWidgetItem(tvFiles, {Text(name)});
        folder->setData(0, PathRole, Text(path));
        // Set by name, because the new entry only holds the zero value of the enumeration, and
        // Worse needs to start from the lowest rank.
        state = TFileState::Same;
      }
      // Raises every folder on the way, so a missing docs/old/a.txt marks both docs and docs/old.
      state = Worse(state, file.State);
      parent = folder;
    }
    // After the loop path is the direct parent: for docs/old/a.txt it has 8 characters, so the
    // name starts at 9. For a file at the top it is empty and the whole path is the name.
    const std::string name = file.Path.substr(path.empty() ? 0 : path.size() + 1);
    const QStringList columns{Text(name), Text(FileSizeText(file.Size)), StateText(file.State)};
    auto* item = parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(tvFiles, columns);
    item->setData(0, PathRole, Text(file.Path));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    Mark(*item, file.State, false);
  }
  // Folders are marked only now, because any later file could still have raised their state.
  for (const auto& [path, folder] : folders) Mark(*folder.first, folder.second, true);
  const auto missing = MissingFiles(FFiles.Files).size();
  std::size_t changed = 0;
  for (const auto& file : FFiles.Files) changed += file.State == TFileState::Changed;
  SetBusy(false, Text(std::to_string(FFiles.Files.size()) + "个文件，现在缺少" + std::to_string(missing) + "个，" +
                      std::to_string(changed) + "个与现在不同"));
  // The filter text outlives a change of backup, and the new items all start visible, so it is
  // applied again.
  ApplyFilter();
}

void TfmRestoreFiles::ApplyFilter() {
  // A filter of blanks alone counts as empty and shows everything.
  const QString filter = leFilter->text().trimmed();
  for (int i = 0; i < tvFiles->topLevelItemCount(); ++i) FilterItem(*tvFiles->topLevelItem(i), filter);
  // Opens the folders so that matches deep inside are seen. Clearing the filter does not close
  // them again.
  if (!filter.isEmpty()) tvFiles->expandAll();
  UpdateButtons();
}

std::vector<std::string> TfmRestoreFiles::ChosenPaths() const {
  std::vector<std::string> paths;
  // A chosen folder gives just its own path; FilesUnder later turns the paths into files.
  for (const QTreeWidgetItem* item : tvFiles->selectedItems())
    if (!item->isHidden()) paths.push_back(item->data(0, PathRole).toString().toStdString());
  return paths;
}

void TfmRestoreFiles::RestoreChosen(bool elsewhere) {
  const std::vector<std::string> paths = ChosenPaths();
  if (paths.empty()) return;
  std::string destination = FPlan.BkupPath;
  // The folder is asked for only when restoring elsewhere, and false from SelectFolder ends the
  // restore. Otherwise destination stays the plan's own folder.
  if (elsewhere && !FPort.SelectFolder("选择恢复到的文件夹", destination)) return;
  // The paths are captured by value, because the choice runs only after the comparison job, when
  // this method has long returned.
  RestoreInto(destination, [paths](const std::vector<TBackupFile>& files) { return FilesUnder(files, paths); }, "");
}

void TfmRestoreFiles::RestoreMissing() {
  RestoreInto(FPlan.BkupPath, MissingFiles, "工作文件目录中没有缺少的文件");
}

void TfmRestoreFiles::RestoreInto(const std::string& destination,
                                  std::function<std::vector<TBackupFile>(const std::vector<TBackupFile>&)> choose,
                                  const std::string& noneText) {
  const TBackupRecord* backup = ChosenBackup();
  if (!backup) return;
  // The comparison replaces the status line for a while; this text is put back when it ends.
  const QString shown = PanelMsg->text();
  SetBusy(true, "正在比较备份与文件夹…");
  // Marked again against the destination as it is now: that is what the question counts.
  FJob.Start<TBackupFiles>(
      [backups = FBackups, commit = backup->Commit, destination](TUserPort&) {
        return ReadPlanBackupFiles(backups, commit, destination);
      },
      [this, backup = *backup, destination, choose = std::move(choose), noneText, shown](TBackupFiles& files) {
        SetBusy(false, shown);
        if (!files.Read) return FPort.ShowError("读取备份失败：" + files.Output);
        // The choice is made from the files just read, not from FFiles. The two can differ: a file
        // that is the same in the plan's folder may be missing in another destination.
        const TRestoreRequest request{FPlan.UserName, FPlan.BkupPath, files.RepoFolder, backup, choose(files.Files),
                                      destination, FBackups.RemoteUrl};
        // Without a noneText an empty choice goes on to Restore, which makes its own check.
        if (request.Files.empty() && !noneText.empty()) return FPort.ShowMessage(noneText);
        Restore(request);
      });
}

void TfmRestoreFiles::Restore(const TRestoreRequest& request) {
  // When nothing would be written, the user is told so and neither asked nor made to wait for the
  // daemon.
  if (PreviewRestore(request.Files).Written == 0)
    return FPort.ShowMessage("所选的文件与备份中的相同，不需要恢复");
  if (!FPort.ConfirmOKCancel("恢复文件", RestoreQuestion(request), false)) return;
  // Set before the job starts, since closeEvent relies on it to know that a restore must be
  // finished before the window closes.
  FRestoring = true;
  SetBusy(true, "正在恢复…");
  sbtCancel->setVisible(true);
  FJob.Start<std::optional<TRestoreOutcome>>(
      [this, request](TUserPort& port) {
        // The bar moves with each whole percent, so thousands of files do not flood the window.
        int shown = -1;
        // Holds shown by reference, which works because RunRestore uses the callback only while
        // this work's frame exists. The start value of -1 lets a first step of 0 percent through.
        const auto progress = [this, &shown](const TRestoreStep& step) {
          const int percent = RestoreStepPercent(step);
          if (percent != shown) {
            shown = percent;
            // Qt widgets may be touched only on the window's thread, so the step is posted there,
            // with its text and percent copied.
            FJob.Post([this, percent, text = RestoreStepText(step)] { PanelProgress->SetProgress(Text(text), percent); });
          }
          // False tells RunRestore to stop.
          return !StopRequested();
        };
        // The temporary link lives until the end of this statement, so it outlasts the whole
        // restore.
        return RunRestore(*FNewDaemonLink(port), FLocalDB, request, progress);
      },
      [this, request](std::optional<TRestoreOutcome>& outcome) { ShowOutcome(request, outcome); },
      [this] {
        FRestoring = false;
        sbtCancel->setVisible(false);
        PanelProgress->ResetProgress();
        // ShowOutcome may already have started ReadFiles on the same job; the buttons are then
        // left to the end of that read.
        if (!Reading()) UpdateButtons();
      });
}

void TfmRestoreFiles::ShowOutcome(const TRestoreRequest& request, const std::optional<TRestoreOutcome>& outcome) {
  // No outcome means the daemon was busy: nothing is written to the operation log and the files
  // are not read again.
  if (!outcome) {
    SetBusy(false, DaemonBusyText);
    return FPort.ShowMessage(DaemonBusyText);
  }
  const std::string line = RestoreOutcomeLine(request, *outcome);
  FOperationLog(RestoreOutcomeLevel(*outcome), line);
  SetBusy(false, Text(line));
  if (outcome->Failed.empty()) {
    FPort.ShowInfo(line);
  } else {
    std::string text = line + "\n";
    // Lists at most ten reasons, so 25 failures still give a message of readable size.
    for (std::size_t i = 0; i < outcome->Failed.size() && i < 10; ++i) text += "\n" + outcome->Failed[i].second;
    FPort.ShowError(text);
  }
  // The marks follow the folder as it is now.
  ReadFiles();
}

}  // namespace lanqi
