/*
 * Writes and reads the audit rows of the library. A row is filled on the server by copying the
 * entry's title and digest, so the caller supplies only the action and the id, and the entry must
 * exist at that moment. Writing opens no transaction of its own and relies on the caller's,
 * whereas reading makes sure of the connection itself.
 */
#include "library/library_audit.h"

#include "core/app_errors.h"
#include "library/db_error.h"
#include "library/db_query.h"
#include "library/dm.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// The MySQL server's error number for a table that does not exist.
constexpr unsigned ER_NO_SUCH_TABLE = 1146;

}  // namespace

// These texts are stored in the action column, so changing one leaves older rows under the former
// name.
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

// Inserts from a select on software_title: an unknown swId selects nothing, adds no row and raises
// no error. The size stays null when the entry has neither a digest nor parts.
void WriteAuditRow(TDBConnection& connection, TAuditAction action, std::int64_t swId) {
  TDBQuery query(connection);
  // An entry stored without a digest gets the size of its parts.
  query.SetSQL(
      "insert into software_audit(computer_name, os_user, action, sw_id, sw_name, sw_version, target_platform, "
      "file_size, sha256) "
      "select :computer_name, :os_user, :action, t.sw_id, t.sw_name, t.sw_version, t.target_platform, "
      "coalesce(d.file_size, (select sum(p.part_size) from software_file_data p where p.sw_id = t.sw_id)), d.sha256 "
      "from software_title t left join software_file_digest d on d.sw_id = t.sw_id where t.sw_id = :sw_id");
  query.ParamByName("computer_name").SetText(ComputerName());
  query.ParamByName("os_user").SetText(OsUserName());
  query.ParamByName("action").SetText(AuditActionName(action));
  query.ParamByName("sw_id").SetInt64(swId);
  try {
    query.ExecSQL();
  } catch (const EDBError& error) {
    // A library whose schema predates the record: no change may go unrecorded.
    if (error.Code() == ER_NO_SUCH_TABLE)
      throw EAppError("软件库中还没有修改记录表（software_audit），请管理员用最新的db/schema.sql更新软件库后再试");
    // Passed on unchanged, so that WriteLibrary can still recognise a deadlock or lock timeout and
    // try again.
    throw;
  }
}

std::vector<TAuditRow> ReadAudit(TDBConnection& connection, std::optional<std::int64_t> swId, int limit) {
  EnsureConnected(connection);
  TDBQuery query(connection);
  // Sorting by audit_id keeps rows of the same second in order. The fields below are read by
  // position, so the column list and the indexes must change together.
  query.SetSQL(std::string("select date_format(audit_time, '%Y-%m-%d %H:%i:%s'), computer_name, os_user, action, sw_id, "
                           "sw_name, sw_version, target_platform, file_size, sha256 from software_audit ") +
               (swId ? "where sw_id = :sw_id " : "") + "order by audit_id desc limit :most");
  // The parameter exists in the statement only when the where clause was added.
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
    // A null size stays unset, which keeps "unknown" apart from a file of 0 bytes.
    if (!query.Field(8).IsNull()) row.FileSize = query.Field(8).AsInt64();
    if (!query.Field(9).IsNull()) row.Sha256 = query.Field(9).AsString();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace lanqi
