/*
 * Links a change to the row the library's triggers write about it, and reads those rows back. A
 * writer gets a token from NewChangeToken, then in its transaction calls BeginRecordedChange, runs
 * its statements and calls EnsureChangeRecorded. The token and names travel in variables of the
 * server session, so the naming and the statements must use one connection.
 */
#include "library/library_audit.h"

#include "core/app_errors.h"
#include "library/db_error.h"
#include "library/db_query.h"
#include "library/dm.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

constexpr unsigned ER_BAD_FIELD_ERROR = 1054;
constexpr unsigned ER_NO_SUCH_TABLE = 1146;

// A library whose schema predates the record: the caller's change goes back unstored.
EAppError NoRecord() { return EAppError("软件库还没有修改记录的触发器，没有保存任何改动：请管理员用最新的db/schema.sql更新软件库后再试"); }

}  // namespace

const char* AuditActionName(TAuditAction action) {
  switch (action) {
    case TAuditAction::Upload:
      return "上传";
    case TAuditAction::Edit:
      return "修改";
    case TAuditAction::Publish:
      return "发布";
    case TAuditAction::Delete:
      return "删除";
  }
  return "";
}

// WriteLibrary asks for the token once, before its attempts, so that a rerun after a lost
// connection can look for the same one.
std::string NewChangeToken(TDBConnection& connection) {
  TDBQuery query(connection);
  query.SetSQL("select uuid()");
  query.Open();
  return query.Field(0).AsString();
}

void BeginRecordedChange(TDBConnection& connection, TAuditAction action, const std::string& token) {
  TDBQuery query(connection);
  // Session variables outlive a rollback but not the connection, so each attempt sets them again
  // before its statements.
  query.SetSQL("set @lanqi_change = :token, @lanqi_action = :action, @lanqi_computer = :computer_name, "
               "@lanqi_os_user = :os_user");
  query.ParamByName("token").SetText(token);
  query.ParamByName("action").SetText(AuditActionName(action));
  query.ParamByName("computer_name").SetText(ComputerName());
  query.ParamByName("os_user").SetText(OsUserName());
  query.ExecSQL();
}

bool ChangeRecorded(TDBConnection& connection, const std::string& token) {
  TDBQuery query(connection);
  query.SetSQL("select count(*) from software_audit where change_token = :token");
  query.ParamByName("token").SetText(token);
  try {
    query.Open();
  } catch (const EDBError& error) {
    // Other errors pass on unchanged, since WriteLibrary decides by their codes whether to run the
    // write again.
    if (error.Code() == ER_BAD_FIELD_ERROR || error.Code() == ER_NO_SUCH_TABLE)
      throw NoRecord();
    throw;
  }
  return query.Field(0).AsInt64() != 0;
}

// The count runs in the caller's transaction, so it sees the new row before the commit.
void EnsureChangeRecorded(TDBConnection& connection, const std::string& token) {
  if (!ChangeRecorded(connection, token))
    throw NoRecord();
}

std::vector<TAuditRow> ReadAudit(TDBConnection& connection, std::optional<std::int64_t> swId, int limit) {
  EnsureConnected(connection);
  TDBQuery query(connection);
  // Ordered by audit_id, since two changes may share one audit_time. The loop below reads the
  // columns by position, so both must change together.
  query.SetSQL(std::string("select date_format(audit_time, '%Y-%m-%d %H:%i:%s'), computer_name, os_user, action, sw_id, "
                           "sw_name, sw_version, target_platform, file_size, sha256, db_account from software_audit ") +
               (swId ? "where sw_id = :sw_id " : "") + "order by audit_id desc limit :most");
  if (swId) query.ParamByName("sw_id").SetInt64(*swId);
  query.ParamByName("most").SetInt32(limit);
  OpenQuery(query);
  std::vector<TAuditRow> rows;
  for (; !query.Eof(); query.Next()) {
    TAuditRow row;
    row.Time = query.Field(0).AsString();
    row.Computer = query.Field(1).AsString();
    row.User = query.Field(2).AsString();
    row.Action = query.Field(3).AsString();
    row.SwId = query.Field(4).AsInt64();
    row.Name = query.Field(5).AsString();
    row.Version = query.Field(6).AsString();
    row.Platform = query.Field(7).AsString();
    // A null size stays unset, so that it is not taken for a file of 0 bytes.
    if (!query.Field(8).IsNull()) row.FileSize = query.Field(8).AsInt64();
    if (!query.Field(9).IsNull()) row.Sha256 = query.Field(9).AsString();
    row.Account = query.Field(10).AsString();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace lanqi
