// Tables kept in files in the memory-table format that the daemon shares: a header of field
// definitions, then fixed-size records, each with a presence bitmap and one slot per field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_errors.h"

namespace lanqi {

enum class TFieldType : std::int32_t { Text = 1, Integer = 3, Time = 10, DateTime = 11 };

struct TFieldDef {
  std::string Name;
  std::int32_t Size = 0;  // bytes for text; declared value for the other types
  TFieldType Type = TFieldType::Text;
  bool Required = false;
};

// A damaged table file; nothing was opened or written.
class EMemTableError : public EAppError {
 public:
  using EAppError::EAppError;
};

class TMemTable {
 public:
  TMemTable() = default;
  explicit TMemTable(std::vector<TFieldDef> fields);

  // A table read from a file's bytes: its own header defines the layout. The bytes are taken
  // over as the record store, so a large file is not copied.
  static TMemTable Parse(std::string bytes);

  // The file's bytes in three pieces (the records are not copied), with the header the table
  // was made or read with; each record's bookkeeping is set on the way.
  struct TSerialized {
    std::string Head;
    std::string_view Records;
    std::string Tail;
  };
  TSerialized SerializeParts();
  std::string Serialize();

  const std::vector<TFieldDef>& Fields() const { return FFields; }
  std::size_t RecordSize() const { return FRecordSize; }
  // Index of the field of that name, or -1.
  int FieldIndex(std::string_view name) const;

  std::size_t RecordCount() const { return FRecords.size() / FRecordSize; }
  void Clear() { FRecords.clear(); }
  // Deletes every record for which drop(record index) is true, in one pass.
  template <typename Predicate>
  void DeleteRecordsIf(Predicate drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < RecordCount(); ++i) {
      if (drop(i)) continue;
      if (kept != i) FRecords.replace(kept * FRecordSize, FRecordSize, FRecords, i * FRecordSize, FRecordSize);
      ++kept;
    }
    FRecords.resize(kept * FRecordSize);
  }
  // Appends a record with every field null; returns its index.
  std::size_t AppendRecord();

  bool IsNull(std::size_t record, int field) const;
  std::string GetText(std::size_t record, int field) const;
  std::int32_t GetInteger(std::size_t record, int field) const;
  std::int32_t GetTimeMs(std::size_t record, int field) const;
  // Days since 1899-12-30 with the time of day as the fraction.
  double GetDateTime(std::size_t record, int field) const;

  // A text longer than its field is cut to the field's size, never inside a UTF-8 character.
  void SetText(std::size_t record, int field, std::string_view value);
  void SetInteger(std::size_t record, int field, std::int32_t value);
  void SetTimeMs(std::size_t record, int field, std::int32_t milliseconds);
  void SetDateTime(std::size_t record, int field, double dateTime);

 private:
  void Layout();
  char* Slot(std::size_t record, int field, TFieldType expected);
  const char* Slot(std::size_t record, int field, TFieldType expected) const;
  void SetPresent(std::size_t record, int field);

  std::vector<TFieldDef> FFields;
  std::vector<std::size_t> FOffsets;
  std::size_t FBitmapSize = 0;
  std::size_t FRecordSize = 0;
  std::string FRecords;  // RecordCount() records of FRecordSize bytes each
};

// Date-times as stored in a slot: (days + 693594) × 86400000 + milliseconds of the day.
double DateTimeToStored(double dateTime);
double StoredToDateTime(double stored);

}  // namespace lanqi
