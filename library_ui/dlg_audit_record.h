// The record of who uploaded, edited, published or deleted what: the selected entry's, or the
// whole library's, newest first.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "library/db_connection.h"
#include "core/user_port.h"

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

 private:
  void Reload();

  TDBConnection& FConnection;
  TUserPort& FPort;
  std::optional<std::int64_t> FEntry;
  QString FEntryCaption;

  // The widgets, by the object names under which tests find them.
  QCheckBox* chbWholeLibrary = nullptr;
  QTableWidget* tblRecord = nullptr;
  QLabel* lbShown = nullptr;
};

}  // namespace lanqi
