/*
 * Runs the window that lists the library's software and lets the user filter, upload, download,
 * edit and delete it. Showing the window starts the connection, and the frame's connected callback
 * leads to LoadTags and the first list. The window's own library work goes through RunWithLibrary:
 * its work part uses the connection and leaves the widgets alone, its done part updates them.
 * Uploads and edits use ChangeAndShowList, which makes the change and rereads list and tags in one
 * job. The filter lives only in the controls; when they change during a job, FRefreshWanted
 * postpones the rereading to its end.
 */
#include "library_ui/fm_software_manager.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/machine.h"
#include "library_ui/dlg_audit_record.h"
#include "library_ui/dlg_upload.h"
#include "library_ui/elided_tip_delegate.h"
#include "library/db_thread.h"
#include "library/library_write.h"
#include "core/guarded_call.h"
#include "ui_common/progress_panel.h"
#include "ui_common/qt_text.h"
#include "ui_common/workbench_frame.h"
#include "library_ui/tag_list.h"
#include "ui_common/object_names.h"

namespace lanqi {

namespace {

// The user switches 全选 only between checked and unchecked; the mixed state is set by the list.
class TTwoStateCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Qt calls this on a click. A tristate box would otherwise step through the mixed state too;
  // here a mixed box becomes checked.
  void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

constexpr const char* AdminOnlyHint = "仅管理员可以操作";

// The query is handed only to the callback, so the rows are taken out of it there and returned by
// value.
TSoftwareListRows ReadRows(TDBConnection& connection, const TCatalogueFilter& filter) {
  TSoftwareListRows rows;
  ReadCatalogue(connection, filter, [&rows](TDBQuery& query) { rows = ReadSoftwareListRows(query); });
  return rows;
}

}  // namespace

// FJob is given *FFrame, so FFrame has to be initialised before it. The frame's callbacks hold dm
// by reference, which therefore must outlive the window. CreateControls comes before FormCreate,
// which fills the platform box made there.
TfmSoftwareManager::TfmSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode, QWidget* parent)
    : QDialog(parent),
      FDM(dm),
      FPort(port),
      FFrame(new TWorkbenchFrame(
          *this, [&dm] { return dm.LastConnectFailure(); }, [&dm] { return dm.ConnectedServer(); })),
      FJob(*this, port, *FFrame) {
  CreateControls();
  FormCreate(adminMode);
}

TfmSoftwareManager::~TfmSoftwareManager() {
  // Closing never waits for the network: the work's calls to the server are cut, and a connect
  // still under way is left to itself.
  FJob.Finish();
  FDM.AbandonConnect();
  // FDM outlives this window and was given FFrame as the receiver of its connect; it has to let go
  // of it before the frame disappears.
  FDM.DetachNotifyReceiver(FFrame);
  // Last, because the work that Finish ends above uses this same connection.
  CloseConnection(FDM.AppDB);
}

void TfmSoftwareManager::CreateControls() {
  SetUpWorkbenchWindow(*this, "软件库维护", 1011, 667);

  auto* content = new QHBoxLayout;
  content->addWidget(CreateFilterColumn());
  content->addWidget(CreateListGroup(), 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addLayout(content, 1);
  layout->addWidget(&FFrame->StatusBar());
  // The first list is not read by the constructor but from here, after showEvent has started the
  // connect.
  FFrame->OnConnected([this] { RunGuarded(FPort, [this] { LoadTags(); }); });
  // Has to follow both Create calls above, which set these pointers.
  NameObjects({{rgPlatforms, "rgPlatforms"}, {chbCheckAll, "chbCheckAll"}, {clbFilterTag, "clbFilterTag"},
               {actUploadSoftware, "actUploadSoftware"}, {actDownloadSoftware, "actDownloadSoftware"},
               {actEditSoftwareInfo, "actEditSoftwareInfo"}, {actRemoveSoftware, "actRemoveSoftware"},
               {actCopySha256, "actCopySha256"}, {actShowAudit, "actShowAudit"}, {actRefreshList, "actRefreshList"},
               {sbtUploadDeskGuard, "sbtUploadDeskGuard"}, {DBGrid1, "DBGrid1"}, {pmGrid, "pmGrid"},
               {qrySoftwareList, "qrySoftwareList"}});
}

QWidget* TfmSoftwareManager::CreateFilterColumn() {
  auto* column = new QWidget(this);
  column->setFixedWidth(320);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);

  rgPlatforms = new QGroupBox("软件平台过滤", column);
  rgPlatforms->setFixedHeight(135);
  // Left empty here; FormCreate fetches this layout from the box and puts the platform buttons
  // into it.
  new QGridLayout(rgPlatforms);
  FPlatformButtons = new QButtonGroup(this);
  // idClicked comes from the user's clicks only, so SetPlatformIndex can check a button without
  // starting a read.
  connect(FPlatformButtons, &QButtonGroup::idClicked, this, [this] { RunGuarded(FPort, [this] { rgPlatformsClick(); }); });
  columnLayout->addWidget(rgPlatforms);

  auto* tagGroup = new QGroupBox("按标签过滤", column);
  auto* tagLayout = new QVBoxLayout(tagGroup);
  chbCheckAll = new TTwoStateCheckBox("全选", tagGroup);
  chbCheckAll->setTristate(true);
  clbFilterTag = new QListWidget(tagGroup);
  tagLayout->addWidget(chbCheckAll);
  tagLayout->addWidget(clbFilterTag, 1);
  columnLayout->addWidget(tagGroup, 1);
  connect(chbCheckAll, &QCheckBox::clicked, this, [this] { RunGuarded(FPort, [this] { chbCheckAllClick(); }); });
  // Unlike clicked above, itemChanged also reports changes made by code. Whoever fills or checks
  // this list from code blocks its signals first, or each change would count as the user's and ask
  // for a refresh.
  connect(clbFilterTag, &QListWidget::itemChanged, this,
          [this] { RunGuarded(FPort, [this] { clbFilterTagClickCheck(); }); });
  return column;
}

// Gives the actions one common route: a trigger from button, menu or shortcut calls the handler
// inside RunGuarded with the window's port.
void TfmSoftwareManager::Bind(QAction* action, void (TfmSoftwareManager::*handler)()) {
  connect(action, &QAction::triggered, this, [this, handler] { RunGuarded(FPort, [this, handler] { (this->*handler)(); }); });
}

QWidget* TfmSoftwareManager::CreateListGroup() {
  auto* group = new QGroupBox("软件列表", this);
  auto* groupLayout = new QVBoxLayout(group);

  auto newAction = [this](const char* caption, QStyle::StandardPixmap picture, const char* hint) {
    auto* action = new QAction(style()->standardIcon(picture), caption, this);
    if (hint) action->setToolTip(hint);
    return action;
  };
  actUploadSoftware = newAction("上传软件", QStyle::SP_ArrowUp, AdminOnlyHint);
  actDownloadSoftware = newAction("下载软件", QStyle::SP_ArrowDown, nullptr);
  actEditSoftwareInfo = newAction("修改软件信息", QStyle::SP_FileDialogDetailedView, AdminOnlyHint);
  actRemoveSoftware = newAction("删除软件", QStyle::SP_TrashIcon, AdminOnlyHint);
  Bind(actUploadSoftware, &TfmSoftwareManager::actUploadSoftwareExecute);
  Bind(actDownloadSoftware, &TfmSoftwareManager::actDownloadSoftwareExecute);
  Bind(actEditSoftwareInfo, &TfmSoftwareManager::actEditSoftwareInfoExecute);
  Bind(actRemoveSoftware, &TfmSoftwareManager::actRemoveSoftwareExecute);
  actCopySha256 = newAction("复制SHA-256校验值", QStyle::SP_FileDialogContentsView, nullptr);
  actShowAudit = newAction("修改记录", QStyle::SP_FileDialogInfoView, AdminOnlyHint);
  Bind(actCopySha256, &TfmSoftwareManager::actCopySha256Execute);
  Bind(actShowAudit, &TfmSoftwareManager::actShowAuditExecute);
  // What other technicians stored meanwhile, the tags too.
  actRefreshList = newAction("刷新", QStyle::SP_BrowserReload, nullptr);
  actRefreshList->setShortcut(QKeySequence::Refresh);
  // Attached to the window as well as to the menu, so that the refresh key works while the menu is
  // closed.
  addAction(actRefreshList);
  Bind(actRefreshList, &TfmSoftwareManager::RefreshList);

  auto* toolStrip = new QWidget(group);
  toolStrip->setFixedHeight(39);
  auto* stripLayout = new QHBoxLayout(toolStrip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  for (QAction* action : {actUploadSoftware, actDownloadSoftware, actEditSoftwareInfo, actRemoveSoftware}) {
    auto* button = new QToolButton(toolStrip);
    // The button takes caption, icon, tool tip and enabled state from the action, so
    // UpdateActionStates has only the actions to switch.
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(150, 37);
    stripLayout->addWidget(button);
  }
  stripLayout->addStretch(1);
  sbtUploadDeskGuard = new QToolButton(toolStrip);
  sbtUploadDeskGuard->setAutoRaise(true);
  sbtUploadDeskGuard->setFixedSize(36, 37);
  sbtUploadDeskGuard->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  sbtUploadDeskGuard->setToolTip("上传“澜启桌面守卫”");
  connect(sbtUploadDeskGuard, &QToolButton::clicked, this,
          [this] { RunGuarded(FPort, [this] { sbtUploadDeskGuardClick(); }); });
  stripLayout->addWidget(sbtUploadDeskGuard);
  groupLayout->addWidget(toolStrip);

  qrySoftwareList = new TSoftwareListModel(this);
  DBGrid1 = new QTableView(group);
  DBGrid1->setModel(qrySoftwareList);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setAlternatingRowColors(true);
  DBGrid1->setWordWrap(false);
  DBGrid1->setItemDelegate(new TElidedTipDelegate(DBGrid1));
  // Must follow setModel, which creates the selection model connected here. A model reset drops
  // the current cell without this signal, so the code that replaces rows calls UpdateActionStates
  // itself.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActionStates(); });
  DBGrid1->verticalHeader()->hide();
  QPalette gridPalette = DBGrid1->palette();
  gridPalette.setColor(QPalette::AlternateBase, QColor(255, 251, 240));
  // The selected row stays visible when the grid loses the focus.
  gridPalette.setColor(QPalette::Inactive, QPalette::Highlight, gridPalette.color(QPalette::Active, QPalette::Highlight));
  gridPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       gridPalette.color(QPalette::Active, QPalette::HighlightedText));
  DBGrid1->setPalette(gridPalette);
  QHeaderView* titles = DBGrid1->horizontalHeader();
  QFont titleFont = titles->font();
  titleFont.setBold(true);
  titles->setFont(titleFont);
  titles->setSectionsMovable(true);
  titles->setSectionResizeMode(QHeaderView::Interactive);
  titles->setDefaultAlignment(Qt::AlignCenter);
  for (int i = 0; i < static_cast<int>(std::size(GridColumns)); ++i) {
    // A width of 0 in GridColumns marks a column the model holds but the grid does not show. The
    // position in GridColumns is the model's column number.
    if (GridColumns[i].Width == 0)
      DBGrid1->setColumnHidden(i, true);
    else
      DBGrid1->setColumnWidth(i, GridColumns[i].Width);
  }
  // A table's mouse events arrive at its viewport, not at the table itself, so eventFilter has to
  // watch the viewport.
  DBGrid1->viewport()->installEventFilter(this);
  // A double click on a title counts as one on a cell: it edits the current entry, or uploads when
  // the list is empty.
  connect(titles, &QHeaderView::sectionDoubleClicked, this, [this] { RunGuarded(FPort, [this] { DBGrid1DblClick(true); }); });

  pmGrid = new QMenu(this);
  pmGrid->addAction(actRefreshList);
  pmGrid->addSeparator();
  pmGrid->addAction(actUploadSoftware);
  pmGrid->addAction(actDownloadSoftware);
  pmGrid->addSeparator();
  pmGrid->addAction(actEditSoftwareInfo);
  pmGrid->addAction(actRemoveSoftware);
  pmGrid->addSeparator();
  pmGrid->addAction(actCopySha256);
  pmGrid->addAction(actShowAudit);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scrolling view the position is given in viewport coordinates, hence the mapping through
  // the viewport.
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmGrid->popup(DBGrid1->viewport()->mapToGlobal(at)); });
  groupLayout->addWidget(DBGrid1, 1);
  return group;
}

// Fills in what depends on the computer and the mode. The button ids set here are what
// CurrentFilter decodes: 0 is every platform, 1 this computer's, and from 2 on TargetPlatforms
// shifted by two. adminMode decides only whether the desk guard button and the audit action are
// visible.
void TfmSoftwareManager::FormCreate(bool adminMode) {
  std::vector<QString> platforms = {"所有平台", QString("本机平台(%1)").arg(Text(GetWinPlatform()))};
  for (const char* name : TargetPlatforms) platforms.emplace_back(name);
  auto* grid = static_cast<QGridLayout*>(rgPlatforms->layout());
  for (int i = 0; i < static_cast<int>(platforms.size()); ++i) {
    auto* button = new QRadioButton(platforms[static_cast<std::size_t>(i)], rgPlatforms);
    FPlatformButtons->addButton(button, i);
    // Two buttons to a row: id 5 goes to row 2, column 1, counted from 0.
    grid->addWidget(button, i / 2, i % 2);
  }
  SetPlatformIndex(0);
  // The filter column grows, when it must, to show every platform caption in full.
  auto* column = rgPlatforms->parentWidget();
  column->setFixedWidth(std::max(column->width(), column->sizeHint().width()));
  sbtUploadDeskGuard->setVisible(adminMode);
  actShowAudit->setVisible(adminMode);
  UpdateActionStates();
}

// Not -1 once FormCreate has checked button 0, since an exclusive group keeps one button checked.
int TfmSoftwareManager::PlatformIndex() const { return FPlatformButtons->checkedId(); }

void TfmSoftwareManager::SetPlatformIndex(int index) { FPlatformButtons->button(index)->setChecked(true); }

// The grid's current row, or -1 when there is none; handlers that need an entry have to allow for
// -1.
int TfmSoftwareManager::CurrentRow() const {
  const QModelIndex current = DBGrid1->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TfmSoftwareManager::keyPressEvent(QKeyEvent* event) {
  // A workbench window, not a question: Esc does not close it.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TfmSoftwareManager::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored; without this return each of them would start another connect.
  if (event->spontaneous()) return;
  RunGuarded(FPort, [this] {
    setWindowState(windowState() | Qt::WindowMaximized);
    FDM.StartConnect(FFrame);
  });
}

void TfmSoftwareManager::LoadTags() {
  // Every tag checked: the first list needs none of them.
  {
    QSignalBlocker quiet(clbFilterTag);
    clbFilterTag->clear();
  }
  // Together with the emptied list this makes every tag new to ShowTags, which then adds each one
  // checked.
  chbCheckAll->setCheckState(Qt::Checked);
  ChangeAndShowList("正在读取软件列表", {}, {}, "");
}

// Rebuilds the tag list from the library's tags while keeping the user's check marks. With A
// checked and B unchecked, a result of A, B and C with C in joined leaves A and B as they were and
// adds C checked; without C in joined it would come unchecked, as not every tag was checked
// before.
void TfmSoftwareManager::ShowTags(const std::vector<std::string>& tags, const std::vector<std::string>& joined) {
  // The list follows the library, whoever changed it: a tag no entry carries goes, a new one
  // comes checked when every tag is, or when this window's change brought it.
  const bool everyTag = chbCheckAll->checkState() == Qt::Checked;
  // The new states are collected first, because they are read from the items that clear deletes
  // below.
  std::vector<std::pair<std::string, bool>> items;
  for (const auto& tag : tags) {
    const int known = IndexOfTextIgnoringCase(*clbFilterTag, tag);
    items.emplace_back(tag, known >= 0 ? clbFilterTag->item(known)->checkState() == Qt::Checked
                                       : everyTag || ContainsTextIgnoringCase(joined, tag));
  }
  {
    QSignalBlocker quiet(clbFilterTag);
    clbFilterTag->clear();
    for (const auto& [tag, checked] : items) AddCheckItem(*clbFilterTag, tag, checked);
  }
  ShowCheckAllState();
}

// Derives the box from the items: all alike gives their common state, a single difference the
// mixed one. An empty list says nothing, so the box then keeps its state, and with it the tag rule
// of the next filter.
void TfmSoftwareManager::ShowCheckAllState() {
  if (clbFilterTag->count() == 0) return;
  const Qt::CheckState first = clbFilterTag->item(0)->checkState();
  bool mixed = false;
  for (int i = 1; i < clbFilterTag->count(); ++i) mixed = mixed || clbFilterTag->item(i)->checkState() != first;
  chbCheckAll->setCheckState(mixed ? Qt::PartiallyChecked : first);
}

// Translates the controls into a filter. A checked box leaves the tag rule at its default, an
// unchecked one asks for entries without tags, and a mixed one lists the checked tags. Platform id
// 3, for example, gives TargetPlatforms[1].
TCatalogueFilter TfmSoftwareManager::CurrentFilter() const {
  TCatalogueFilter filter;
  const int platform = PlatformIndex();
  if (platform == 1) filter.Platform = GetWinPlatform();
  if (platform >= 2) filter.Platform = TargetPlatforms[static_cast<std::size_t>(platform - 2)];
  if (chbCheckAll->checkState() == Qt::Unchecked) {
    filter.TagRule = TCatalogueFilter::TTagRule::WithoutTags;
  } else if (chbCheckAll->checkState() == Qt::PartiallyChecked) {
    filter.TagRule = TCatalogueFilter::TTagRule::AnyOfTags;
    for (int i = 0; i < clbFilterTag->count(); ++i)
      if (clbFilterTag->item(i)->checkState() != Qt::Unchecked) filter.Tags.push_back(clbFilterTag->item(i)->text().toStdString());
  }
  return filter;
}

// Runs work with the library's connection and passes its result to done. Work must not touch the
// widgets, so callers capture ids, paths and filters by value beforehand. The last callback starts
// the refresh that was asked for while the job ran.
template <class TResult>
void TfmSoftwareManager::RunWithLibrary(const QString& text, std::function<TResult(TUserPort&, TDBConnection&)> work,
                                        std::function<void(TResult&)> done) {
  FJob.Run<TResult>(
      text,
      [this, work = std::move(work)](TUserPort& port) {
        const TDBThread thread;
        return work(port, FDM.AppDB);
      },
      std::move(done), [this] {
        if (FRefreshWanted) RefreshList();
      });
}

void TfmSoftwareManager::RefreshList() {
  // The filter changed while the library worked: the list is read once that work has ended.
  FRefreshWanted = FJob.Running();
  if (FRefreshWanted) return;
  // A list that cannot be read shows nothing rather than rows of another filter.
  qrySoftwareList->Clear();
  // With the rows gone, download and copying the checksum are switched off until ShowList selects
  // a row again.
  UpdateActionStates();
  ChangeAndShowList("正在读取软件列表", {}, {}, "");
}

// Makes the change, if there is one, and reads the list and tags again in the same job. An empty
// change means reading only; Current then stays 0 and the first row is selected.
void TfmSoftwareManager::ChangeAndShowList(const QString& text,
                                           std::function<std::int64_t(TUserPort&, TDBConnection&)> change,
                                           const std::vector<std::string>& newTags, const QString& doneText) {
  // Taken before the job starts, as the work part may not read the controls. With only A checked,
  // saving an entry that brings the unknown tag C makes the filter A or C; a listed but unchecked
  // tag is not added.
  TCatalogueFilter filter = CurrentFilter();
  // New tags join the filter checked once the change is made.
  if (filter.TagRule == TCatalogueFilter::TTagRule::AnyOfTags)
    for (const auto& tag : newTags)
      if (IndexOfTextIgnoringCase(*clbFilterTag, tag) < 0) filter.Tags.push_back(tag);
  // Carries the whole result from the work part to the done part, so the window is updated in one
  // go.
  struct TChanged {
    std::int64_t Current = 0;
    TSoftwareListRows Rows;
    std::vector<std::string> Tags;
  };
  RunWithLibrary<TChanged>(
      text,
      [this, change = std::move(change), filter](TUserPort& port, TDBConnection& connection) {
        TChanged changed;
        // Comes before both reads, so that they see the change; if it raises an exception, neither
        // read is made. The returned key names the row to select afterwards.
        if (change) changed.Current = change(port, connection);
        changed.Rows = ReadRows(connection, filter);
        FDM.GetTags(changed.Tags);
        return changed;
      },
      [this, newTags, doneText](TChanged& changed) {
        ShowTags(changed.Tags, newTags);
        ShowList(std::move(changed.Rows), changed.Current);
        // An empty doneText wipes the message of an earlier action.
        FFrame->PanelMsg().setText(doneText);
      });
}

void TfmSoftwareManager::ShowList(TSoftwareListRows rows, std::int64_t current) {
  qrySoftwareList->Load(std::move(rows));
  const int row = current != 0 ? qrySoftwareList->RowOfSwId(current) : 0;
  // An entry that the current filter leaves out has no row here, and then no row is selected by
  // this call. The explicit update below covers that case too.
  if (row >= 0 && row < qrySoftwareList->rowCount()) DBGrid1->setCurrentIndex(qrySoftwareList->index(row, 1));
  UpdateActionStates();
}

void TfmSoftwareManager::rgPlatformsClick() { RefreshList(); }

void TfmSoftwareManager::chbCheckAllClick() {
  {
    // Without the blocker each item would ask for a refresh of its own; this way one follows after
    // the loop. The state is never the mixed one here, as a click leads only to checked or
    // unchecked.
    QSignalBlocker quiet(clbFilterTag);
    const Qt::CheckState state = chbCheckAll->checkState();
    for (int i = 0; i < clbFilterTag->count(); ++i) clbFilterTag->item(i)->setCheckState(state);
  }
  RefreshList();
}

void TfmSoftwareManager::clbFilterTagClickCheck() {
  // Comes first because RefreshList reads the tag rule from the box: still checked, it would let
  // every tag through although one has just been unchecked.
  ShowCheckAllState();
  RefreshList();
}

// Sends double clicks in the grid to DBGrid1DblClick, including those on the empty area below the
// rows, where indexAt finds no cell. Returning true keeps the table from handling them as well.
bool TfmSoftwareManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    RunGuarded(FPort, [&] { DBGrid1DblClick(DBGrid1->indexAt(at).isValid()); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// An empty list or a click beside the rows uploads, a click on a row edits. Going through trigger
// keeps this the same as using the button or menu, and a disabled action stays without effect.
void TfmSoftwareManager::DBGrid1DblClick(bool overCell) {
  if (!qrySoftwareList->IsOpen()) return;
  if (qrySoftwareList->rowCount() == 0 || !overCell)
    actUploadSoftware->trigger();
  else
    actEditSoftwareInfo->trigger();
}

void TfmSoftwareManager::UpdateActionStates() {
  // What reads a stored entry waits for one to be selected. Upload, edit and remove stay
  // enabled: edit without a row stores a new entry, remove without one deletes nothing.
  const int row = CurrentRow();
  const bool selected = qrySoftwareList->IsOpen() && row >= 0 && row < qrySoftwareList->rowCount();
  actDownloadSoftware->setEnabled(selected);
  actCopySha256->setEnabled(selected);
  // Needs an open list but no row: without one the record of the whole library is shown.
  actShowAudit->setEnabled(qrySoftwareList->IsOpen());
}

void TfmSoftwareManager::actUploadSoftwareExecute() {
  TdlgUpload dialog(FPort, this);
  dialog.SetTagList(ItemTexts(*clbFilterTag));
  std::unique_ptr<TSoftwareRec> uploaded;
  if (!dialog.UploadNew(uploaded)) return;
  // The work is stored in a std::function, which must be copyable; a lambda holding a unique_ptr
  // is not. The shared pointer also keeps the record alive until the job is done with it.
  std::shared_ptr<TSoftwareRec> record = std::move(uploaded);
  ChangeAndShowList(
      QString("正在上传：%1").arg(Text(record->file_name)),
      [record, progress = FJob.Progress()](TUserPort& port, TDBConnection& connection) {
        record->Save(connection, port, progress);
        // Read after Save has returned, so that ShowList can select the uploaded entry.
        return record->sw_id;
      },
      record->tags, "上传成功");
}

// Enabled only while a row is selected, so the row is used without a check. The entry is loaded
// again by its key inside the job.
void TfmSoftwareManager::actDownloadSoftwareExecute() {
  const int row = CurrentRow();
  const std::string fileName = qrySoftwareList->FileNameAt(row);
  // Only the stored name's last component is proposed: it comes from the library, not from the user.
  std::string path = LastPathComponent(fileName);
  if (!FPort.SelectSaveFile("保存为", path)) return;
  RunWithLibrary<bool>(
      QString("正在下载：%1").arg(Text(fileName)),
      [swId = qrySoftwareList->SwIdAt(row), path, progress = FJob.Progress()](TUserPort& port, TDBConnection& connection) {
        TSoftwareRec record;
        record.LoadById(connection, swId);
        // Here local_file is the destination chosen by the user, while for an upload the same
        // field names the source.
        record.local_file = path;
        record.DownloadFile(connection, port, progress);
        return true;
      },
      [this, path](bool&) { FFrame->PanelMsg().setText(QString("已经下载到: %1").arg(Text(path))); });
}

// Reads the entry from the library rather than from the grid's row, so the dialog starts from what
// is stored now. The dialog opens only in the done part, once the read has ended.
void TfmSoftwareManager::actEditSoftwareInfoExecute() {
  struct TEntry {
    TSoftwareRec Record;
    TStoredFile Stored;
  };
  RunWithLibrary<TEntry>(
      "正在读取软件信息",
      [swId = qrySoftwareList->SwIdAt(CurrentRow())](TUserPort&, TDBConnection& connection) {
        TEntry entry;
        entry.Record.LoadById(connection, swId);
        // A sw_id of 0 after loading means that no stored entry is at hand, so there is no stored
        // file to look up either.
        if (entry.Record.sw_id != 0) entry.Stored = ReadStoredFile(connection, swId);
        return entry;
      },
      [this](TEntry& entry) { EditEntry(entry.Record, entry.Stored); });
}

// On OK the dialog writes into record, and saving runs as a second job.
void TfmSoftwareManager::EditEntry(TSoftwareRec& record, const TStoredFile& stored) {
  TdlgUpload dialog(FPort, this);
  dialog.SetTagList(ItemTexts(*clbFilterTag));
  if (record.sw_id != 0) dialog.SetStoredFile(stored);
  if (!dialog.EditInfo(record)) return;
  ChangeAndShowList(
      "正在保存软件信息",
      [edited = std::make_shared<TSoftwareRec>(record)](TUserPort& port, TDBConnection& connection) {
        edited->Save(connection, port);
        return edited->sw_id;
      },
      record.tags, "软件信息已经保存");
}

void TfmSoftwareManager::actRemoveSoftwareExecute() {
  if (!FPort.ConfirmOKCancel("操作确认", "确定要删除吗？", true)) return;
  // The question comes first and the row is taken afterwards; with no row the answer has no
  // effect.
  const int row = CurrentRow();
  if (row < 0) return;
  const std::int64_t swId = qrySoftwareList->SwIdAt(row);
  RunWithLibrary<bool>(
      "正在删除软件",
      [swId](TUserPort&, TDBConnection& connection) {
        DeleteEntry(connection, swId);
        return true;
      },
      [this, swId](bool&) {
        // The row is found again by key and removed alone, so the rest of the list is not read
        // anew. It goes only after the deletion has succeeded.
        qrySoftwareList->RemoveRowAt(qrySoftwareList->RowOfSwId(swId));
        UpdateActionStates();
      });
}

void TfmSoftwareManager::actCopySha256Execute() {
  const int row = CurrentRow();
  if (row < 0) return;
  RunWithLibrary<TStoredFile>(
      "正在读取SHA-256校验值",
      [swId = qrySoftwareList->SwIdAt(row)](TUserPort&, TDBConnection& connection) {
        return ReadStoredFile(connection, swId);
      },
      [this](TStoredFile& stored) {
        // With nothing recorded the user is told so and the clipboard keeps its content.
        if (stored.Sha256.empty()) return FPort.ShowInfo("这个软件保存时没有记录SHA-256校验值");
        QGuiApplication::clipboard()->setText(Text(stored.Sha256));
        FFrame->PanelMsg().setText("已复制SHA-256校验值：" + Text(stored.Sha256));
      });
}

// With a row, the dialog opens on that entry, captioned from grid columns 1 and 2. Without one,
// entry stays empty and the dialog shows the whole library.
void TfmSoftwareManager::actShowAuditExecute() {
  const int row = CurrentRow();
  std::optional<std::int64_t> entry;
  QString caption;
  if (row >= 0) {
    entry = qrySoftwareList->SwIdAt(row);
    caption = qrySoftwareList->index(row, 1).data().toString() + " " + qrySoftwareList->index(row, 2).data().toString();
  }
  TdlgAuditRecord dialog(FDM.AppDB, FPort, entry, caption, this);
  dialog.exec();
}

void TfmSoftwareManager::sbtUploadDeskGuardClick() {
  RunWithLibrary<std::vector<TPublishedEntry>>(
      "正在上传“澜启桌面守卫”", [this](TUserPort&, TDBConnection&) { return FDM.PublishDeskGuard(); },
      [this](std::vector<TPublishedEntry>& published) {
        std::string text = "上传成功";
        // One line is added for each published entry, below the success line.
        for (const TPublishedEntry& entry : published) text += "\n" + PublishedEntryText(entry);
        FPort.ShowMessage(text);
      });
}

// Loads the client library before the window exists, since showing the window already starts the
// connect. Returns once the window is closed; its destructor then closes the connection, while dm
// remains with the caller.
void ShowSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode) {
  dm.LoadClientLibrary();
  TfmSoftwareManager window(dm, port, adminMode);
  window.exec();
}

}  // namespace lanqi
