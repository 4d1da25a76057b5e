/*
 * Lets the user describe one library entry, new or stored, on a form laid out at fixed positions.
 * UploadNew and EditInfo both prepare the private FSoftwareRec, then RunModal copies it to the
 * controls and runs the dialog. A sw_id other than 0 marks a stored entry, whose file cannot be
 * changed here. OK checks the controls and writes them back to FSoftwareRec, and only then does
 * the caller's record receive it, so a cancelled dialog leaves that record untouched. SetTagList
 * belongs before either call, because check marks are set on the tags already listed.
 */
#include "library_ui/dlg_upload.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>

#include "core/utf8_path.h"
#include "core/guarded_call.h"
#include "library_ui/tag_list.h"
#include "core/text_utils.h"
#include "library/version_scheme.h"
#include "library_ui/upload_guess.h"
#include "ui_common/qt_text.h"
#include "ui_common/object_names.h"

namespace lanqi {

namespace {

constexpr int TagColumnWidth = 118;

}  // namespace

namespace {

// The text is right-aligned to end just before its field: 8 + 76 = 84, and the fields start at 88.
QLabel* NewLabel(QWidget* parent, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QSpinBox* NewSpin(QWidget* parent, QRect geometry, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(geometry);
  spin->setRange(0, maximum);
  return spin;
}

}  // namespace

TdlgUpload::TdlgUpload(TUserPort& port, QWidget* parent) : QDialog(parent), FPort(port) { CreateControls(); }

void TdlgUpload::CreateControls() {
  setFixedSize(643, 560);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QFont dialogFont = font();
  dialogFont.setPixelSize(16);
  setFont(dialogFont);

  NewLabel(this, "文件", QRect(8, 24, 76, 29));
  leFileName = new QLineEdit(this);
  leFileName->setGeometry(88, 24, 512, 29);
  sbtBrowse = new QToolButton(this);
  sbtBrowse->setText("...");
  sbtBrowse->setGeometry(602, 24, 31, 29);

  NewLabel(this, "软件名称", QRect(8, 72, 76, 29));
  leSWName = new QLineEdit(this);
  leSWName->setGeometry(88, 72, 512, 29);

  NewLabel(this, "版本", QRect(8, 124, 76, 29));
  speMainVer = NewSpin(this, QRect(88, 124, 58, 29), MaxMajorVersion);
  speSubVer = NewSpin(this, QRect(160, 124, 58, 29), MaxMinorVersion);
  speRev = NewSpin(this, QRect(232, 124, 112, 29), MaxRevision);
  // The dots stand in the gaps between the boxes: the first box ends at 88 + 58 = 146 and the
  // second starts at 160.
  for (int x : {148, 220}) {
    auto* dot = new QLabel(".", this);
    dot->setGeometry(x, 124, 10, 29);
    dot->setAlignment(Qt::AlignCenter);
  }

  rgPlatForm = new QGroupBox("运行平台", this);
  rgPlatForm->setGeometry(86, 176, 513, 65);
  auto* platformLayout = new QGridLayout(rgPlatForm);
  FPlatformButtons = new QButtonGroup(this);
  for (int i = 0; i < static_cast<int>(TargetPlatforms.size()); ++i) {
    auto* button = new QRadioButton(TargetPlatforms[static_cast<std::size_t>(i)], rgPlatForm);
    // The button's id is its index in TargetPlatforms, which lets PlatformIndex return checkedId
    // unchanged; that is -1 while none is checked.
    FPlatformButtons->addButton(button, i);
    platformLayout->addWidget(button, 0, i);
  }

  auto* tagsLabel = new QLabel("标签", this);
  tagsLabel->setGeometry(88, 256, 40, 21);
  sbtNewTag = new QToolButton(this);
  sbtNewTag->setText("+");
  sbtNewTag->setToolTip("创建新标签");
  sbtNewTag->setGeometry(128, 256, 23, 21);

  clbTags = new QListWidget(this);
  clbTags->setGeometry(88, 280, 504, 200);
  // Columns of 118 pixels: items flow left to right and wrap; a long tag takes as many columns
  // as it needs (FitTagColumns).
  clbTags->setFlow(QListView::LeftToRight);
  clbTags->setWrapping(true);
  clbTags->setResizeMode(QListView::Adjust);

  // Only while a stored entry is edited; the dialog grows by its height then.
  lbStoredFile = new QLabel(this);
  lbStoredFile->setGeometry(88, 488, 545, 44);
  lbStoredFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont factsFont = dialogFont;
  factsFont.setPixelSize(12);
  lbStoredFile->setFont(factsFont);
  lbStoredFile->hide();

  bbtOK = new QPushButton("确定", this);
  bbtOK->setGeometry(196, 504, 100, 40);
  bbtOK->setDefault(true);
  bbtCancel = new QPushButton("取消", this);
  bbtCancel->setGeometry(346, 504, 100, 40);

  connect(sbtBrowse, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtBrowseClick(); }); });
  connect(sbtNewTag, &QToolButton::clicked, this, [this] { RunGuarded(FPort, [this] { sbtNewTagClick(); }); });
  connect(bbtOK, &QPushButton::clicked, this, [this] { RunGuarded(FPort, [this] { bbtOKClick(); }); });
  connect(bbtCancel, &QPushButton::clicked, this, &QDialog::reject);
  NameObjects({{leFileName, "leFileName"}, {sbtBrowse, "sbtBrowse"}, {leSWName, "leSWName"},
               {speMainVer, "speMainVer"}, {speSubVer, "speSubVer"}, {speRev, "speRev"}, {rgPlatForm, "rgPlatForm"},
               {sbtNewTag, "sbtNewTag"}, {clbTags, "clbTags"}, {lbStoredFile, "lbStoredFile"}, {bbtOK, "bbtOK"},
               {bbtCancel, "bbtCancel"}});
}

void TdlgUpload::SetTagList(const std::vector<std::string>& tags) {
  clbTags->clear();
  for (const auto& tag : tags) AddCheckItem(*clbTags, tag, false);
  FitTagColumns(*clbTags, TagColumnWidth);
}

int TdlgUpload::PlatformIndex() const { return FPlatformButtons->checkedId(); }

// A negative index clears the choice; any other must be the id of an existing button, so below
// TargetPlatforms.size().
void TdlgUpload::SetPlatformIndex(int index) {
  if (index >= 0) {
    FPlatformButtons->button(index)->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last button; it lets go for a moment.
  FPlatformButtons->setExclusive(false);
  for (auto* button : FPlatformButtons->buttons()) button->setChecked(false);
  FPlatformButtons->setExclusive(true);
}

bool TdlgUpload::RunModal(const char* caption) {
  setWindowTitle(caption);
  RecToControls();
  return exec() == QDialog::Accepted;
}

bool TdlgUpload::UploadNew(std::unique_ptr<TSoftwareRec>& record) {
  FSoftwareRec.Clear();
  if (!RunModal("上传软件")) return false;
  record = FSoftwareRec.Clone();
  return true;
}

// Works on a copy until OK. A record with sw_id 0 opens with empty fields and an editable file
// box, as for a new entry.
bool TdlgUpload::EditInfo(TSoftwareRec& record) {
  FSoftwareRec.Assign(record);
  if (!RunModal("修改软件信息")) return false;
  record.Assign(FSoftwareRec);
  return true;
}

// Sets the text only; RecToControls decides whether the label is visible.
void TdlgUpload::SetStoredFile(const TStoredFile& stored) {
  lbStoredFile->setText(QString("文件大小：%1 字节\n%2")
                            .arg(stored.Size)
                            .arg(stored.Sha256.empty() ? QString("这个软件保存时没有记录SHA-256校验值")
                                                       : "SHA-256：" + QString::fromStdString(stored.Sha256)));
}

void TdlgUpload::RecToControls() {
  const bool stored = FSoftwareRec.sw_id != 0;
  // A stored entry needs room for the label that spans 488 to 532, so the buttons move from 504 to
  // 544 and the height grows from 560 to 600.
  const int buttonsTop = stored ? 544 : 504;
  setFixedSize(643, buttonsTop + 56);
  bbtOK->setGeometry(196, buttonsTop, 100, 40);
  bbtCancel->setGeometry(346, buttonsTop, 100, 40);
  lbStoredFile->setVisible(stored);
  leFileName->setText(stored ? QString::fromStdString(FSoftwareRec.file_name) : QString());
  leFileName->setEnabled(!stored);
  sbtBrowse->setVisible(!stored);
  leSWName->setText(stored ? QString::fromStdString(FSoftwareRec.sw_name) : QString());
  speMainVer->setValue(stored ? static_cast<int>(FSoftwareRec.main_ver) : 0);
  speSubVer->setValue(stored ? static_cast<int>(FSoftwareRec.sub_ver) : 0);
  speRev->setValue(stored ? static_cast<int>(FSoftwareRec.rev) : 0);
  // Stays -1 for a new entry, and for a stored platform that matches no target; OK then refuses
  // until one is chosen.
  int platform = -1;
  for (std::size_t i = 0; stored && i < TargetPlatforms.size(); ++i)
    if (FSoftwareRec.target_platform == TargetPlatforms[i]) platform = static_cast<int>(i);
  SetPlatformIndex(platform);
  for (int i = 0; i < clbTags->count(); ++i) {
    bool checked = stored && ContainsTextIgnoringCase(FSoftwareRec.tags, clbTags->item(i)->text().toStdString());
    clbTags->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TdlgUpload::sbtBrowseClick() {
  std::string path;
  if (!FPort.SelectOpenFile("请选择文件", {{"可执行文件", "*.exe"}, {"压缩文件", "*.zip"}}, path)) return;
  leFileName->setText(QString::fromStdString(path));
  // The guess replaces name, version and platform, whatever was typed before; a path typed by hand
  // into the file box triggers no guess.
  const TUploadGuess guess = GuessUploadOfFile(path);
  leSWName->setText(QString::fromStdString(guess.Name));
  // Numbers beyond a box's range are held at its maximum by the box itself.
  speMainVer->setValue(static_cast<int>(guess.MainVer));
  speSubVer->setValue(static_cast<int>(guess.SubVer));
  speRev->setValue(static_cast<int>(guess.Rev));
  SetPlatformIndex(guess.PlatformIndex);
}

void TdlgUpload::sbtNewTagClick() {
  std::string tag;
  if (!FPort.InputQuery("请输入", "新的标签", tag)) return;
  tag = TrimBlanksAndControls(tag);
  // An empty or already listed tag changes nothing; a listed one keeps its check mark as it was.
  if (tag.empty() || IndexOfTextIgnoringCase(*clbTags, tag) >= 0) return;
  AddCheckItem(*clbTags, tag, true);
  FitTagColumns(*clbTags, TagColumnWidth);
}

// The first rule broken is the one shown, and the dialog then stays open with everything as typed.
// The file rules apply to new entries only, since a stored entry's box just shows its stored name.
void TdlgUpload::bbtOKClick() {
  const bool stored = FSoftwareRec.sw_id != 0;
  const std::string file = Trimmed(leFileName->text());
  const std::string name = Trimmed(leSWName->text());
  // With this argument a path that cannot be examined counts as no regular file instead of raising
  // an exception.
  std::error_code ec;
  const char* refusal = nullptr;
  if (!stored && file.empty())
    refusal = "没有指定文件";
  else if (!stored && !std::filesystem::is_regular_file(PathFromUtf8(file), ec))
    refusal = "指定的文件不存在";
  else if (name.empty())
    refusal = "没有指定软件名称";
  else if (PlatformIndex() < 0)
    refusal = "没有指定运行平台";
  if (refusal) {
    FPort.ShowInfo(refusal);
    return;
  }
  FSoftwareRec.local_file = stored ? "" : file;
  FSoftwareRec.sw_name = name;
  // Only the last component is kept: C:\Setup\tool.exe gives tool.exe, and a plain stored name
  // stays as it is.
  FSoftwareRec.file_name = PathToUtf8(PathFromUtf8(file).filename());
  FSoftwareRec.SetVersion(speMainVer->value(), speSubVer->value(), speRev->value());
  // PlatformIndex is at least 0 here, as the checks above have returned otherwise.
  FSoftwareRec.target_platform = TargetPlatforms[static_cast<std::size_t>(PlatformIndex())];
  // A stored tag this dialog did not offer (added meanwhile elsewhere) stays; an offered one
  // follows its check box.
  const std::vector<std::string> storedTags = FSoftwareRec.tags;
  // The copy above is needed because this empties the record's own list before the loop reads the
  // old tags. With A and B stored, A offered but unchecked and C offered and checked, B stays as
  // not offered, A goes and C is added.
  FSoftwareRec.ClearTags();
  for (const auto& tag : storedTags) {
    const int index = IndexOfTextIgnoringCase(*clbTags, tag);
    if (index < 0 || clbTags->item(index)->checkState() != Qt::Unchecked) FSoftwareRec.AddTag(tag);
  }
  for (int i = 0; i < clbTags->count(); ++i)
    if (clbTags->item(i)->checkState() != Qt::Unchecked) FSoftwareRec.AddTag(clbTags->item(i)->text().toStdString());
  // Ends exec in RunModal with Accepted, so FSoftwareRec must be complete by now.
  accept();
}

}  // namespace lanqi
