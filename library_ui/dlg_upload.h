// The dialog in which a technician describes a library entry: a new one to upload, or the
// description and tags of a stored one.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "library/file_parts.h"
#include "library/software_rec.h"
#include "core/user_port.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace lanqi {

class TdlgUpload : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgUpload(TUserPort& port, QWidget* parent = nullptr);

  // The tag items offered, in order.
  void SetTagList(const std::vector<std::string>& tags);
  // Describes a new entry; on OK record receives it.
  bool UploadNew(std::unique_ptr<TSoftwareRec>& record);
  // Edits a stored entry's description and tags; on OK record takes them over.
  bool EditInfo(TSoftwareRec& record);
  // The size and SHA-256 of the stored file, shown while a stored entry is edited.
  void SetStoredFile(const TStoredFile& stored);

  // The selected platform's index into TargetPlatforms, -1 for none.
  int PlatformIndex() const;
  void SetPlatformIndex(int index);

 private:
  void CreateControls();
  void RecToControls();
  void sbtBrowseClick();
  void sbtNewTagClick();
  void bbtOKClick();
  bool RunModal(const char* caption);

  TUserPort& FPort;
  TSoftwareRec FSoftwareRec;
  QButtonGroup* FPlatformButtons = nullptr;

  // The widgets, by the object names under which tests find them.
  QLineEdit* leFileName = nullptr;
  QToolButton* sbtBrowse = nullptr;
  QLineEdit* leSWName = nullptr;
  QSpinBox* speMainVer = nullptr;
  QSpinBox* speSubVer = nullptr;
  QSpinBox* speRev = nullptr;
  QGroupBox* rgPlatForm = nullptr;
  QToolButton* sbtNewTag = nullptr;
  QListWidget* clbTags = nullptr;
  QLabel* lbStoredFile = nullptr;
  QPushButton* bbtOK = nullptr;
  QPushButton* bbtCancel = nullptr;
};

}  // namespace lanqi
