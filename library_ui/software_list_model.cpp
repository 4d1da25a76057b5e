/*
 * Turns the rows of an open query into display texts once, so that the Qt table model answers its
 * views from memory alone. ReadSoftwareListRows builds a row vector without touching the model,
 * and Load takes that vector over inside a model reset. FOpen tells a loaded list without rows
 * from a closed one. GridColumns sets the column order for reading, cells and headers alike, so a
 * cell's position in its row is its column number.
 */
#include "library_ui/software_list_model.h"

#include <charconv>

#include "library/db_query.h"

namespace lanqi {

namespace {

constexpr int ColumnCount = static_cast<int>(std::size(GridColumns));

QString CellText(const TGridColumn& column, const TDBValue& value) {
  if (value.IsNull()) return {};
  // The server writes a point, whatever the desktop's number format; so does the "0.00" form.
  if (std::string_view(column.Field) == "size_MB") {
    // from_chars ignores the locale and leaves size at 0 when the text is no number. "12.5" shows
    // as "12.50", unreadable text as "0.00".
    double size = 0;
    const std::string& text = value.AsString();
    std::from_chars(text.data(), text.data() + text.size(), size);
    return QString::number(size, 'f', 2);
  }
  return QString::fromStdString(value.AsString());
}

}  // namespace

TSoftwareListRows ReadSoftwareListRows(TDBQuery& query) {
  TSoftwareListRows rows;
  // Reading starts at the query's present row and leaves it at the end, so a second call on the
  // same query gives no rows.
  for (; !query.Eof(); query.Next()) {
    TSoftwareListRow row;
    row.SwId = query.FieldByName("sw_id").AsInt64();
    row.FileName = query.FieldByName("file_name").AsString();
    for (const auto& column : GridColumns) row.Cells.push_back(CellText(column, query.FieldByName(column.Field)));
    rows.push_back(std::move(row));
  }
  return rows;
}

void TSoftwareListModel::Load(TSoftwareListRows rows) {
  beginResetModel();
  FRows = std::move(rows);
  FOpen = true;
  endResetModel();
}

void TSoftwareListModel::Clear() {
  beginResetModel();
  FRows.clear();
  FOpen = false;
  endResetModel();
}

std::int64_t TSoftwareListModel::SwIdAt(int row) const {
  return row >= 0 && row < rowCount() ? FRows[static_cast<std::size_t>(row)].SwId : 0;
}

const std::string& TSoftwareListModel::FileNameAt(int row) const {
  // The result is a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  return row >= 0 && row < rowCount() ? FRows[static_cast<std::size_t>(row)].FileName : none;
}

int TSoftwareListModel::RowOfSwId(std::int64_t swId) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].SwId == swId) return static_cast<int>(i);
  return -1;
}

void TSoftwareListModel::RemoveRowAt(int row) {
  if (row < 0 || row >= rowCount()) return;
  // Views must hear of the removal before and after it happens, or their indexes and selection go
  // stale. FOpen stays as it was, so a list emptied this way still counts as open.
  beginRemoveRows({}, row, row);
  FRows.erase(FRows.begin() + row);
  endRemoveRows();
}

int TSoftwareListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSoftwareListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TSoftwareListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const QString& text = FRows[static_cast<std::size_t>(index.row())].Cells[static_cast<std::size_t>(index.column())];
  if (role == Qt::DisplayRole) return text;
  if (role == Qt::TextAlignmentRole && std::string_view(GridColumns[index.column()].Field) == "size_MB")
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TSoftwareListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return QString(GridColumns[section].Title);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

}  // namespace lanqi
