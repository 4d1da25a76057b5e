/*
 * Shows the library's change record in a read-only table, for one entry or for the whole library.
 * Construction and the check box both lead to Reload, which picks the scope, reads the rows
 * through FJob away from the dialog's thread and hands them to ShowRows. The widgets are touched
 * only before the read starts and in the callbacks; the reading part works on what it captured.
 */
#include "library_ui/dlg_audit_record.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/guarded_call.h"
#include "library/db_thread.h"
#include "ui_common/qt_text.h"
#include "ui_common/object_names.h"

namespace lanqi {

namespace {

// The newest rows shown; older ones stay in the table.
constexpr int MostRows = 1000;

}  // namespace

TdlgAuditRecord::TdlgAuditRecord(TDBConnection& connection, TUserPort& port, std::optional<std::int64_t> entry,
                                 const QString& entryCaption, QWidget* parent)
    : QDialog(parent),
      FConnection(connection),
      FPort(port),
      FEntry(entry),
      FEntryCaption(entryCaption),
      FJob(*this, port) {
  setWindowTitle("修改记录");
  resize(1100, 520);
  auto* layout = new QVBoxLayout(this);
  lbShown = new QLabel(this);
  layout->addWidget(lbShown);
  chbWholeLibrary = new QCheckBox("显示整个软件库的记录", this);
  // Without an entry the box starts checked and disabled, as the whole library is then the only
  // choice.
  chbWholeLibrary->setChecked(!entry);
  chbWholeLibrary->setEnabled(entry.has_value());
  layout->addWidget(chbWholeLibrary);
  tblRecord = new QTableWidget(this);
  const QStringList headers{"时间", "电脑", "用户", "软件库账号", "操作", "软件名称", "版本", "平台", "文件大小", "SHA-256"};
  tblRecord->setColumnCount(static_cast<int>(headers.size()));
  tblRecord->setHorizontalHeaderLabels(headers);
  tblRecord->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblRecord->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblRecord->verticalHeader()->hide();
  tblRecord->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(tblRecord);
  auto* close = new QPushButton("关闭", this);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Connected after setChecked above, so the initial state starts no read of its own; the Reload
  // below makes the first one.
  connect(chbWholeLibrary, &QCheckBox::toggled, this, [this] { RunGuarded(FPort, [this] { Reload(); }); });
  Reload();
  NameObjects({{chbWholeLibrary, "chbWholeLibrary"}, {tblRecord, "tblRecord"}, {lbShown, "lbShown"}});
}

void TdlgAuditRecord::Reload() {
  const bool whole = chbWholeLibrary->isChecked() || !FEntry;
  // Remembered before the box is locked for the read: the last callback puts this state back, so a
  // dialog opened without an entry keeps its box disabled.
  const bool choosable = chbWholeLibrary->isEnabled();
  chbWholeLibrary->setEnabled(false);
  lbShown->setText("正在读取修改记录");
  FJob.Start<std::vector<TAuditRow>>(
      [&connection = FConnection, entry = whole ? std::nullopt : FEntry](TUserPort&) {
        const TDBThread thread;
        return ReadAudit(connection, entry, MostRows);
      },
      [this, whole](std::vector<TAuditRow>& rows) { ShowRows(rows, whole); },
      [this, choosable] { chbWholeLibrary->setEnabled(choosable); });
}

void TdlgAuditRecord::ShowRows(const std::vector<TAuditRow>& rows, bool whole) {
  lbShown->setText(whole ? QString("整个软件库的修改记录，最新的在前（最多%1条）").arg(MostRows)
                         : QString("“%1”的修改记录，最新的在前").arg(FEntryCaption));
  // Rows beyond a shorter result are removed with their items, so nothing of the earlier list
  // remains below it.
  tblRecord->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const TAuditRow& row = rows[static_cast<std::size_t>(i)];
    const QString size = row.FileSize ? QString::number(*row.FileSize) : QString("-");
    const QString sha256 = row.Sha256.empty() ? QString("（没有记录）") : Text(row.Sha256);
    // Same order as the headers in the constructor; the loop below takes one cell for each header,
    // so a new column needs both lists extended.
    const QString cells[] = {Text(row.Time),    Text(row.Computer), Text(row.User),     Text(row.Account), Text(row.Action),
                             Text(row.Name),    Text(row.Version),  Text(row.Platform), size,              sha256};
    for (int column = 0; column < tblRecord->columnCount(); ++column)
      tblRecord->setItem(i, column, new QTableWidgetItem(cells[column]));
  }
  tblRecord->resizeColumnsToContents();
}

}  // namespace lanqi
