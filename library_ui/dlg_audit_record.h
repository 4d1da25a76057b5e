// The record of who uploaded, edited, published or deleted what: the selected entry's, or the
// whole library's, newest first.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include <vector>

#include "core/user_port.h"
#include "library/db_connection.h"
#include "library/library_audit.h"
#include "ui_common/window_job.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace lanqi {

class TdlgAuditRecord : public QDialog {
  Q_OBJECT

 public:
  // entry: the selected entry's key and its caption; none shows the whole library.
  TdlgAuditRecord(TDBConnection& connection, TUserPort& port, std::optional<std::int64_t> entry,
                  const QString& entryCaption, QWidget* parent = nullptr);

  // True while the record is read, off the dialog's thread.
  bool Reading() const { return FJob.Running(); }

 private:
  void Reload();
  void ShowRows(const std::vector<TAuditRow>& rows, bool whole);

  TDBConnection& FConnection;
  TUserPort& FPort;
  std::optional<std::int64_t> FEntry;
  QString FEntryCaption;

  // The widgets, by the object names under which tests find them.
  QCheckBox* chbWholeLibrary = nullptr;
  QTableWidget* tblRecord = nullptr;
  QLabel* lbShown = nullptr;
  // Last: a closing dialog stops its reading first.
  TWindowJob FJob;
};

}  // namespace lanqi
