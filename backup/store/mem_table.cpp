/*
 * Converts a table file's bytes to fixed-size records and back, and reads and writes single values
 * in place. Parsing lets the file's own header define the fields, and the layout worked out from
 * them places each slot in one flat record buffer. Typed access goes through one bounds and type
 * check, and setters then mark the field present. Serializing stamps the bookkeeping into that
 * same buffer and hands out a view of it.
 */
#include "backup/store/mem_table.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/text_utils.h"

namespace lanqi {

namespace {

constexpr std::int32_t FieldDefsMarker = 1;
constexpr std::int32_t DataMarker = 2;
constexpr std::int32_t EndMarker = 0;
// The last bytes of a record: its number and a flag, four bytes each.
constexpr std::size_t BookkeepingSize = 8;
constexpr double MSecsPerDay = 86400000.0;
constexpr double DateDelta = 693594.0;  // days from 0001-01-01 to 1899-12-30

// Text takes one byte more than its size, for a closing zero: size 50 fills 51 bytes.
std::size_t SlotSize(const TFieldDef& field) {
  switch (field.Type) {
    case TFieldType::Text:
      return static_cast<std::size_t>(field.Size) + 1;
    case TFieldType::Integer:
      return 4;
    case TFieldType::Time:
    case TFieldType::DateTime:
      return 8;
  }
  // Parse casts the type from a file's integer unchecked, so an unknown type is refused here,
  // while the layout is built.
  throw EMemTableError("Unsupported field type " + std::to_string(static_cast<int>(field.Type)));
}

// Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void PutInt(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int32_t GetInt(const char* at) {
  std::uint32_t bits = 0;
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
  // higher bits.
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

// Reads the file's integers and byte runs, reporting damage with the position it was found at.
class TReader {
 public:
  explicit TReader(std::string_view bytes) : FBytes(bytes) {}

  std::int32_t Integer() {
    if (FPos + 4 > FBytes.size()) throw EMemTableError("Error in data stream at position " + std::to_string(FPos));
    std::int32_t value = GetInt(FBytes.data() + FPos);
    FPos += 4;
    return value;
  }

  void Marker(std::int32_t expected) {
    // Kept before Integer moves on, so that the message names where the marker began.
    const std::size_t at = FPos;
    const std::int32_t got = Integer();
    if (got != expected)
      throw EMemTableError("Wrong data stream marker at position " + std::to_string(at) + ". Got " +
                           std::to_string(got) + ", expected " + std::to_string(expected));
  }

  // The run is a view into the parsed buffer, not a copy. A negative count is refused before the
  // cast could turn it into a huge size.
  std::string_view Bytes(std::int64_t count) {
    if (count < 0 || FPos + static_cast<std::size_t>(count) > FBytes.size())
      throw EMemTableError("Error in data stream at position " + std::to_string(FPos));
    std::string_view run = FBytes.substr(FPos, static_cast<std::size_t>(count));
    FPos += static_cast<std::size_t>(count);
    return run;
  }

 private:
  std::string_view FBytes;
  std::size_t FPos = 0;
};

}  // namespace

// The fraction counts forward from midnight even for negative days: -1.25 is day -1 at 06:00, so
// 21600000 milliseconds are added to that day.
double DateTimeToStored(double dateTime) {
  double days = std::trunc(dateTime);
  double milliseconds = std::round(std::fabs(dateTime - days) * MSecsPerDay);
  // Rounding can reach a full day: 1.999999999 gives 86400000 milliseconds, which becomes day 2
  // with 0.
  if (milliseconds >= MSecsPerDay) {
    days += dateTime < 0 ? -1 : 1;
    milliseconds -= MSecsPerDay;
  }
  return (days + DateDelta) * MSecsPerDay + milliseconds;
}

double StoredToDateTime(double stored) {
  const double days = std::floor(stored / MSecsPerDay) - DateDelta;
  const double milliseconds = stored - (days + DateDelta) * MSecsPerDay;
  // Undoes the sign rule of DateTimeToStored: day -1 with 21600000 milliseconds reads back as
  // -1.25.
  return days < 0 ? days - milliseconds / MSecsPerDay : days + milliseconds / MSecsPerDay;
}

TMemTable::TMemTable(std::vector<TFieldDef> fields) : FFields(std::move(fields)) { Layout(); }

// Order in a record is bitmap, slots, bookkeeping. A text of size 50 and an integer give a bitmap
// of 1 byte, offsets 1 and 52, and a record of 56 + 8 = 64 bytes.
void TMemTable::Layout() {
  // One bit per field, rounded up to whole bytes: 9 fields need 2.
  FBitmapSize = (FFields.size() + 7) / 8;
  FOffsets.clear();
  std::size_t offset = FBitmapSize;
  for (const auto& field : FFields) {
    FOffsets.push_back(offset);
    offset += SlotSize(field);
  }
  FRecordSize = offset + BookkeepingSize;
}

TMemTable TMemTable::Parse(std::string bytes) {
  TReader reader(bytes);
  reader.Marker(FieldDefsMarker);
  const std::int32_t count = reader.Integer();
  if (count < 0) throw EMemTableError("Error in data stream: " + std::to_string(count) + " fields");
  std::vector<TFieldDef> fields;
  for (std::int32_t i = 0; i < count; ++i) {
    TFieldDef field;
    field.Name = std::string(reader.Bytes(reader.Integer()));
    field.Size = reader.Integer();
    field.Type = static_cast<TFieldType>(reader.Integer());
    field.Required = reader.Integer() != 0;
    fields.push_back(std::move(field));
  }
  // The layout must exist before the records are cut below, since it gives their size.
  TMemTable table(std::move(fields));
  reader.Marker(DataMarker);
  const std::string_view records = reader.Bytes(reader.Integer());
  reader.Marker(EndMarker);
  // Taken while bytes is unchanged; after the resize and erase the view no longer holds.
  const std::size_t start = static_cast<std::size_t>(records.data() - bytes.data());
  // Only whole records count: 150 bytes at 64 per record keep 128.
  const std::size_t length = records.size() / table.FRecordSize * table.FRecordSize;
  // The tail goes first, while start still counts from the beginning of the buffer.
  bytes.resize(start + length);
  bytes.erase(0, start);
  table.FRecords = std::move(bytes);
  return table;
}

TMemTable::TSerialized TMemTable::SerializeParts() {
  TSerialized out;
  PutInt(out.Head, FieldDefsMarker);
  PutInt(out.Head, static_cast<std::int32_t>(FFields.size()));
  for (const auto& field : FFields) {
    PutInt(out.Head, static_cast<std::int32_t>(field.Name.size()));
    out.Head += field.Name;
    PutInt(out.Head, field.Size);
    PutInt(out.Head, static_cast<std::int32_t>(field.Type));
    PutInt(out.Head, field.Required ? 1 : 0);
  }
  PutInt(out.Head, DataMarker);
  PutInt(out.Head, static_cast<std::int32_t>(FRecords.size()));
  // The bookkeeping of each record: its number and a zero flag.
  for (std::size_t i = 0; i < RecordCount(); ++i) {
    std::string bookkeeping;
    PutInt(bookkeeping, static_cast<std::int32_t>(i));
    PutInt(bookkeeping, 0);
    // Replaces exactly as many bytes as it removes, so no record moves; with 64-byte records,
    // record 0 gets bytes 56 to 63.
    FRecords.replace((i + 1) * FRecordSize - BookkeepingSize, BookkeepingSize, bookkeeping);
  }
  // Points into the table's own buffer: write it out before records are added or deleted or the
  // table goes away.
  out.Records = FRecords;
  PutInt(out.Tail, EndMarker);
  return out;
}

std::string TMemTable::Serialize() {
  const TSerialized parts = SerializeParts();
  return parts.Head + std::string(parts.Records) + parts.Tail;
}

int TMemTable::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].Name == name) return static_cast<int>(i);
  return -1;
}

std::size_t TMemTable::AppendRecord() {
  // Zero bytes leave every presence bit clear, which is what makes the fields null.
  FRecords.append(FRecordSize, '\0');
  return RecordCount() - 1;
}

// The field is checked before its type is looked up. The pointer holds only until the record
// buffer changes size.
const char* TMemTable::Slot(std::size_t record, int field, TFieldType expected) const {
  if (field < 0 || static_cast<std::size_t>(field) >= FFields.size())
    throw EAppError("数据表中没有第" + std::to_string(field) + "个字段");
  if (FFields[static_cast<std::size_t>(field)].Type != expected)
    throw EAppError("数据表字段“" + FFields[static_cast<std::size_t>(field)].Name + "”的类型不符");
  if (record >= RecordCount()) throw EAppError("数据表中没有第" + std::to_string(record) + "条记录");
  return FRecords.data() + record * FRecordSize + FOffsets[static_cast<std::size_t>(field)];
}

char* TMemTable::Slot(std::size_t record, int field, TFieldType expected) {
  return const_cast<char*>(std::as_const(*this).Slot(record, field, expected));
}

// A set bit means present; field 9 is bit 1 of the bitmap's second byte.
bool TMemTable::IsNull(std::size_t record, int field) const {
  const auto index = static_cast<std::size_t>(field);
  return !(static_cast<unsigned char>(FRecords.at(record * FRecordSize + index / 8)) & (1u << (index % 8)));
}

void TMemTable::SetPresent(std::size_t record, int field) {
  const auto index = static_cast<std::size_t>(field);
  char& bits = FRecords.at(record * FRecordSize + index / 8);
  bits = static_cast<char>(bits | (1 << (index % 8)));
}

std::string TMemTable::GetText(std::size_t record, int field) const {
  const char* slot = Slot(record, field, TFieldType::Text);
  const std::size_t size = static_cast<std::size_t>(FFields[static_cast<std::size_t>(field)].Size) + 1;
  // Stops at the closing zero or the slot's end, so a file's text without a zero cannot run into
  // the next slot.
  return std::string(slot, strnlen(slot, size));
}

std::int32_t TMemTable::GetInteger(std::size_t record, int field) const {
  return GetInt(Slot(record, field, TFieldType::Integer));
}

std::int32_t TMemTable::GetTimeMs(std::size_t record, int field) const { return GetInt(Slot(record, field, TFieldType::Time)); }

// Ask IsNull first: the zero bytes of a new record read as -693594, not 0. The copy is needed
// because slots are not aligned for a double.
double TMemTable::GetDateTime(std::size_t record, int field) const {
  double stored = 0;
  std::memcpy(&stored, Slot(record, field, TFieldType::DateTime), sizeof stored);
  return StoredToDateTime(stored);
}

void TMemTable::SetText(std::size_t record, int field, std::string_view value) {
  char* slot = Slot(record, field, TFieldType::Text);
  const std::size_t size = static_cast<std::size_t>(FFields[static_cast<std::size_t>(field)].Size);
  const std::size_t length = Utf8CutLength(value, size);
  // Clears what a longer earlier text left behind and keeps the closing zero.
  std::memset(slot, 0, size + 1);
  std::memcpy(slot, value.data(), length);
  SetPresent(record, field);
}

void TMemTable::SetInteger(std::size_t record, int field, std::int32_t value) {
  std::string bytes;
  PutInt(bytes, value);
  std::memcpy(Slot(record, field, TFieldType::Integer), bytes.data(), 4);
  SetPresent(record, field);
}

void TMemTable::SetTimeMs(std::size_t record, int field, std::int32_t milliseconds) {
  std::string bytes;
  PutInt(bytes, milliseconds);
  // The slot is 8 bytes wide, but GetTimeMs reads only the first four; the rest is set to zero.
  PutInt(bytes, 0);
  std::memcpy(Slot(record, field, TFieldType::Time), bytes.data(), 8);
  SetPresent(record, field);
}

void TMemTable::SetDateTime(std::size_t record, int field, double dateTime) {
  const double stored = DateTimeToStored(dateTime);
  std::memcpy(Slot(record, field, TFieldType::DateTime), &stored, sizeof stored);
  SetPresent(record, field);
}

}  // namespace lanqi
