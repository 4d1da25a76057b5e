/*
 * Runs a prepared statement with named parameters and gives its rows as text. SetSQL parses the
 * names, the caller fills the parameters, and ExecSQL, Open or OpenStreaming goes through Execute
 * to bind and run. The statement stays prepared between runs and is made anew when the
 * connection's generation has changed. A buffered result lies in FRows with FCursor as its
 * position, while a streamed one holds just the current row in FStreamRow; Eof, Next and Field
 * cover both.
 */
#include "library/db_query.h"

#include <mysql.h>

#include <charconv>

#include "library/db_error.h"
#include "library/db_stoppable_call.h"

namespace lanqi {

void TDBParam::SetInt64(std::int64_t value) {
  FKind = TKind::Int64;
  FInt64 = value;
}

void TDBParam::SetInt32(std::int32_t value) {
  FKind = TKind::Int32;
  FInt32 = value;
}

void TDBParam::SetText(std::string value) {
  FKind = TKind::Text;
  FText = std::move(value);
}

void TDBParam::SetBlob(std::string_view bytes) {
  FKind = TKind::Blob;
  FBlob = bytes;
}

void TDBParam::SetNull() { FKind = TKind::Null; }

// NULL gives a shared static string, so the returned reference is valid without filling the value.
const std::string& TDBValue::AsString() const {
  static const std::string empty;
  return FValue ? *FValue : empty;
}

// The whole text must be a number: "12a" leaves ptr before end, while an empty text or one beyond
// 64 bits sets ec, and each of these throws.
std::int64_t TDBValue::AsInt64() const {
  if (!FValue) return 0;
  std::int64_t value = 0;
  const char* end = FValue->data() + FValue->size();
  auto [ptr, ec] = std::from_chars(FValue->data(), end, value);
  if (ec != std::errc() || ptr != end) throw EAppError("“" + *FValue + "”不是有效的整数");
  return value;
}

std::string& TDBValue::Refill() {
  if (!FValue) FValue.emplace();
  return *FValue;
}

TDBQuery::TDBQuery(TDBConnection& connection) : FConnection(connection) {}

TDBQuery::~TDBQuery() { ReleaseStatement(); }

void TDBQuery::SetSQL(const std::string& sql) {
  ReleaseStatement();
  FParsed = ParseNamedParams(sql);
  FParams.clear();
  // Each name gets one entry, still Unset, so a name that stands twice in Names is assigned once
  // and bound at both positions.
  for (const auto& name : FParsed.Names) FParams[name];
}

TDBParam& TDBQuery::ParamByName(const std::string& name) {
  auto found = FParams.find(name);
  if (found == FParams.end()) throw EAppError("语句中没有参数“" + name + "”");
  return found->second;
}

void TDBQuery::ReleaseStatement() {
  // Close may free a streamed result through FStmt, so it has to run before the statement is
  // closed.
  Close();
  if (FStmt) mysql_stmt_close(FStmt);
  FStmt = nullptr;
}

void TDBQuery::RaiseStatementError() const {
  // A streamed fetch that loses its connection leaves the error on the connection.
  if (mysql_stmt_errno(FStmt) == 0) FConnection.RaiseLastError();
  throw EDBError(mysql_stmt_errno(FStmt), mysql_stmt_error(FStmt));
}

// Afterwards FStmt belongs to the present server session, or an exception has left it null. An
// unchanged generation makes a repeated run skip the preparation.
void TDBQuery::PrepareIfNeeded() {
  if (FStmt && FPreparedGeneration == FConnection.Generation()) return;
  // A statement of an earlier connection is void; it is dropped and prepared anew.
  if (FStmt) mysql_stmt_close(FStmt);
  FStmt = nullptr;
  if (!FConnection.Connected()) FConnection.RaiseLastError();
  FStmt = mysql_stmt_init(FConnection.Handle());
  if (!FStmt) FConnection.RaiseLastError();
  FPreparedGeneration = FConnection.Generation();
  if (mysql_stmt_prepare(FStmt, FParsed.Text.data(), FParsed.Text.size()) != 0) {
    // The error number and text live in the statement, so they are copied before it is closed.
    EDBError error(mysql_stmt_errno(FStmt), mysql_stmt_error(FStmt));
    mysql_stmt_close(FStmt);
    FStmt = nullptr;
    throw error;
  }
}

void TDBQuery::Execute() {
  Close();
  const TStoppableCall call(FConnection.Handle());
  PrepareIfNeeded();
  // The binds hold addresses into FParams and lengths, not copies. The vectors get their full size
  // here and must not grow, or &lengths[i] would dangle before the statement has run.
  std::vector<MYSQL_BIND> binds(FParsed.Names.size());
  std::vector<unsigned long> lengths(binds.size());
  for (std::size_t i = 0; i < binds.size(); ++i) {
    TDBParam& param = FParams.at(FParsed.Names[i]);
    MYSQL_BIND& bind = binds[i];
    switch (param.FKind) {
      // A forgotten parameter stops the run here; a NULL has to be asked for with SetNull.
      case TDBParam::TKind::Unset:
        throw EAppError("参数“" + FParsed.Names[i] + "”没有赋值");
      case TDBParam::TKind::Null:
        bind.buffer_type = MYSQL_TYPE_NULL;
        break;
      case TDBParam::TKind::Int64:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &param.FInt64;
        break;
      case TDBParam::TKind::Int32:
        bind.buffer_type = MYSQL_TYPE_LONG;
        bind.buffer = &param.FInt32;
        break;
      case TDBParam::TKind::Text:
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = param.FText.data();
        lengths[i] = param.FText.size();
        bind.length = &lengths[i];
        break;
      case TDBParam::TKind::Blob:
        bind.buffer_type = MYSQL_TYPE_BLOB;
        bind.buffer = const_cast<char*>(param.FBlob.data());
        lengths[i] = param.FBlob.size();
        bind.length = &lengths[i];
        break;
    }
  }
  if (!binds.empty() && mysql_stmt_bind_param(FStmt, binds.data())) RaiseStatementError();
  if (mysql_stmt_execute(FStmt) != 0) RaiseStatementError();
  FRowsAffected = mysql_stmt_affected_rows(FStmt);
}

void TDBQuery::ExecSQL() {
  Execute();
  // A statement that returned rows after all: they are read off and dropped.
  if (mysql_stmt_field_count(FStmt) > 0) mysql_stmt_free_result(FStmt);
}

// Has to run before the first FetchRow, which takes its column count from FFieldNames. Clearing
// first keeps names of an earlier run from surviving when there is no result set.
void TDBQuery::ReadFieldNames() {
  FFieldNames.clear();
  MYSQL_RES* metadata = mysql_stmt_result_metadata(FStmt);
  if (!metadata) return;
  unsigned count = mysql_num_fields(metadata);
  MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  for (unsigned i = 0; i < count; ++i) FFieldNames.emplace_back(fields[i].name, fields[i].name_length);
  mysql_free_result(metadata);
}

bool TDBQuery::FetchRow(std::vector<TDBValue>& row) {
  // Each column is first fetched into no buffer, which tells its length; then it is copied once.
  const std::size_t count = FFieldNames.size();
  std::vector<MYSQL_BIND> binds(count);
  std::vector<unsigned long> lengths(count);
  std::vector<my_bool> nulls(count), errors(count);
  for (std::size_t i = 0; i < count; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
    binds[i].error = &errors[i];
  }
  if (count > 0 && mysql_stmt_bind_result(FStmt, binds.data())) RaiseStatementError();
  const TStoppableCall call(FConnection.Handle());
  int status = mysql_stmt_fetch(FStmt);
  if (status == MYSQL_NO_DATA) return false;
  // The buffers have no room, so a fetch may report truncation; that is expected and passes, and
  // only 1 means an error.
  if (status == 1) RaiseStatementError();
  // A streamed row is read into the memory of the row before: a part of 1 MiB costs no new
  // allocation.
  row.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (nulls[i]) {
      row[i] = TDBValue();
      continue;
    }
    std::string& value = row[i].Refill();
    value.resize(lengths[i]);
    // An empty text is already complete after the resize and needs no second fetch.
    if (lengths[i] > 0) {
      MYSQL_BIND column{};
      column.buffer_type = MYSQL_TYPE_STRING;
      column.buffer = value.data();
      column.buffer_length = lengths[i];
      if (mysql_stmt_fetch_column(FStmt, &column, static_cast<unsigned>(i), 0) != 0) RaiseStatementError();
    }
  }
  return true;
}

void TDBQuery::Open() {
  Execute();
  ReadFieldNames();
  const TStoppableCall call(FConnection.Handle());
  // Brings the whole result to the client, so the fetches below read local memory and the
  // connection is free for other statements afterwards.
  if (mysql_stmt_store_result(FStmt) != 0) RaiseStatementError();
  FActive = true;
  std::vector<TDBValue> row;
  while (FetchRow(row)) FRows.push_back(std::move(row));
  mysql_stmt_free_result(FStmt);
  FCursor = 0;
}

// The first row is fetched at once, so Eof is already right before any Next: an empty result
// starts with FStreamEnded true.
void TDBQuery::OpenStreaming() {
  Execute();
  ReadFieldNames();
  FActive = true;
  FStreaming = true;
  FStreamEnded = !FetchRow(FStreamRow);
}

// A query that is not open counts as being at its end, which makes Next do nothing and Field
// throw.
bool TDBQuery::Eof() const { return !FActive || (FStreaming ? FStreamEnded : FCursor >= FRows.size()); }

void TDBQuery::Next() {
  if (Eof()) return;
  if (FStreaming)
    FStreamEnded = !FetchRow(FStreamRow);
  else
    ++FCursor;
}

const TDBValue& TDBQuery::Field(std::size_t index) const {
  if (Eof()) throw EAppError("查询没有当前记录");
  const auto& row = FStreaming ? FStreamRow : FRows[FCursor];
  if (index >= row.size()) throw EAppError("查询结果中没有第" + std::to_string(index + 1) + "列");
  return row[index];
}

// The cast is allowed because the rows are non-const members and this method needs a non-const
// query.
TDBValue& TDBQuery::MutableField(std::size_t index) { return const_cast<TDBValue&>(Field(index)); }

// Names are compared exactly, including case; when two columns share a name, the first one is
// returned.
const TDBValue& TDBQuery::FieldByName(const std::string& name) const {
  for (std::size_t i = 0; i < FFieldNames.size(); ++i)
    if (FFieldNames[i] == name) return Field(i);
  throw EAppError("查询结果中没有字段“" + name + "”");
}

void TDBQuery::Close() {
  // Unread streamed rows would block the connection for the next statement. After a generation
  // change the statement's session is gone, so nothing is freed there. FStmt and the parameters
  // stay for another run.
  if (FStreaming && FStmt && FPreparedGeneration == FConnection.Generation()) mysql_stmt_free_result(FStmt);
  FActive = false;
  FStreaming = false;
  FStreamEnded = false;
  FRows.clear();
  FStreamRow.clear();
  FCursor = 0;
}

}  // namespace lanqi
