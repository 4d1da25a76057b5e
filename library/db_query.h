// A statement with :name parameters bound by value, and its rows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/db_connection.h"
#include "library/sql_params.h"

struct st_mysql_stmt;

namespace lanqi {

class TDBParam {
 public:
  void SetInt64(std::int64_t value);
  void SetInt32(std::int32_t value);
  void SetText(std::string value);
  // The bytes are not copied: they must stay unchanged until the statement has run.
  void SetBlob(std::string_view bytes);
  void SetNull();

 private:
  friend class TDBQuery;
  enum class TKind { Unset, Null, Int64, Int32, Text, Blob };
  TKind FKind = TKind::Unset;
  std::int64_t FInt64 = 0;
  std::int32_t FInt32 = 0;
  std::string FText;
  std::string_view FBlob;
};

class TDBValue {
 public:
  TDBValue() = default;
  explicit TDBValue(std::optional<std::string> value) : FValue(std::move(value)) {}
  bool IsNull() const { return !FValue; }
  // The value as text (bytes for binary columns); empty for NULL.
  const std::string& AsString() const;
  // The value as a whole number; 0 for NULL; throws when the text is not one.
  std::int64_t AsInt64() const;
  // The value's text to be filled anew (no longer NULL), keeping the memory it already has.
  std::string& Refill();
  // Exchanges the bytes of a non-NULL value with bytes, so that they change hands uncopied.
  void SwapBytes(std::string& bytes) { Refill().swap(bytes); }

 private:
  std::optional<std::string> FValue;
};

class TDBQuery {
 public:
  explicit TDBQuery(TDBConnection& connection);
  ~TDBQuery();
  TDBQuery(const TDBQuery&) = delete;
  TDBQuery& operator=(const TDBQuery&) = delete;

  TDBConnection& Connection() const { return FConnection; }

  // A new statement: closes the query and forgets the parameters.
  void SetSQL(const std::string& sql);
  TDBParam& ParamByName(const std::string& name);

  // Runs a statement without rows.
  void ExecSQL();
  std::uint64_t RowsAffected() const { return FRowsAffected; }

  // Runs the statement and keeps all its rows in memory, readable after a commit.
  void Open();
  // Runs the statement and reads its rows one at a time from the server, so memory does not
  // grow with the result; no other statement may run on the connection until Close.
  void OpenStreaming();
  bool Active() const { return FActive; }
  bool Eof() const;
  void Next();
  const TDBValue& Field(std::size_t index) const;
  // The current row's value, for a streamed reader that takes its bytes over (SwapBytes).
  TDBValue& MutableField(std::size_t index);
  const TDBValue& FieldByName(const std::string& name) const;
  // Rows of a buffered result.
  std::size_t RecordCount() const { return FRows.size(); }
  void Close();

 private:
  void PrepareIfNeeded();
  void Execute();
  void ReadFieldNames();
  // Reads the next row from the statement into row; false when there is none.
  bool FetchRow(std::vector<TDBValue>& row);
  [[noreturn]] void RaiseStatementError() const;
  void ReleaseStatement();

  TDBConnection& FConnection;
  TParsedSQL FParsed;
  std::map<std::string, TDBParam> FParams;
  st_mysql_stmt* FStmt = nullptr;
  std::uint64_t FPreparedGeneration = 0;
  std::uint64_t FRowsAffected = 0;

  bool FActive = false;
  bool FStreaming = false;
  bool FStreamEnded = false;
  std::vector<std::string> FFieldNames;
  std::vector<std::vector<TDBValue>> FRows;
  std::size_t FCursor = 0;
  std::vector<TDBValue> FStreamRow;
};

}  // namespace lanqi
