// The rows of the catalogue list, read from the list query and kept after its transaction ends.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

namespace lanqi {

class TDBQuery;

struct TGridColumn {
  const char* Field;
  const char* Title;
  int Width;  // 0: hidden
};

// The catalogue's columns, in order.
inline constexpr TGridColumn GridColumns[] = {
    {"sw_id", "sw_id", 0},          {"sw_name", "软件名称", 200},       {"sw_version", "版本", 120},
    {"target_platform", "运行平台", 200}, {"file_name", "文件名", 300}, {"size_MB", "文件大小(MB)", 120},
    {"tags", "标签", 600},
};

// A row as the list shows it: its cells in the order of GridColumns.
struct TSoftwareListRow {
  std::int64_t SwId = 0;
  std::vector<QString> Cells;
  std::string FileName;
};
using TSoftwareListRows = std::vector<TSoftwareListRow>;

// Every row of an open query; on any thread.
TSoftwareListRows ReadSoftwareListRows(TDBQuery& query);

class TSoftwareListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  // The list counts as open afterwards.
  void Load(TSoftwareListRows rows);
  // The list is closed and empty.
  void Clear();
  bool IsOpen() const { return FOpen; }

  std::int64_t SwIdAt(int row) const;
  const std::string& FileNameAt(int row) const;
  // The row of the entry, or -1.
  int RowOfSwId(std::int64_t swId) const;
  void RemoveRowAt(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  TSoftwareListRows FRows;
  bool FOpen = false;
};

}  // namespace lanqi
