#include "library/library_write.h"

#include <chrono>
#include <thread>

#include "core/app_errors.h"
#include "library/db_error.h"
#include "library/db_query.h"
#include "library/library_audit.h"
#include "library/dm.h"

namespace lanqi {

namespace {

constexpr unsigned ER_LOCK_WAIT_TIMEOUT = 1205;
constexpr unsigned ER_LOCK_DEADLOCK = 1213;
// The server's refusals of a statement the account may not run.
constexpr unsigned ER_DBACCESS_DENIED_ERROR = 1044;
constexpr unsigned ER_TABLEACCESS_DENIED_ERROR = 1142;
constexpr unsigned ER_COLUMNACCESS_DENIED_ERROR = 1143;
constexpr unsigned ER_SPECIFIC_ACCESS_DENIED_ERROR = 1227;
constexpr int WriteAttempts = 4;
// A colleague's upload of a large file over a slow link may hold a key this long.
constexpr int KeyWaitSeconds = 1800;

// The server's named lock of an entry's key, held from construction to destruction. The name
// is made on the server, so that letters compare as the library's names do (without case).
class TEntryKeyLock {
 public:
  TEntryKeyLock(TDBConnection& connection, const TEntryKey& key, const std::function<void()>& waiting)
      : FConnection(connection), FGeneration(connection.Generation()) {
    TDBQuery name(connection);
    name.SetSQL(
        "select concat('lanqi:', left(sha2(concat_ws(char(31), lower(:sw_name), :version_num, lower(:platform)), 256), "
        "58))");
    name.ParamByName("sw_name").SetText(key.Name);
    name.ParamByName("version_num").SetText(key.VersionNum ? std::to_string(*key.VersionNum) : "*");
    name.ParamByName("platform").SetText(key.Platform);
    name.Open();
    FName = name.Field(0).AsString();
    if (Take(0)) return;
    if (waiting) waiting();
    if (!Take(KeyWaitSeconds))
      throw EAppError("另一位技术员正在保存同一软件（" + key.Name + "），等待" + std::to_string(KeyWaitSeconds / 60) +
                      "分钟后仍未完成，请稍后再试");
  }
  ~TEntryKeyLock() {
    // A lost connection took the lock with it.
    if (FConnection.Generation() != FGeneration || !FConnection.Connected()) return;
    try {
      TDBQuery release(FConnection);
      release.SetSQL("select release_lock(:name)");
      release.ParamByName("name").SetText(FName);
      release.Open();
    } catch (const std::exception&) {
    }
  }
  TEntryKeyLock(const TEntryKeyLock&) = delete;
  TEntryKeyLock& operator=(const TEntryKeyLock&) = delete;

 private:
  bool Take(int waitSeconds) {
    TDBQuery take(FConnection);
    take.SetSQL("select get_lock(:name, :wait)");
    take.ParamByName("name").SetText(FName);
    take.ParamByName("wait").SetInt32(waitSeconds);
    take.Open();
    return take.Field(0).AsString() == "1";
  }

  TDBConnection& FConnection;
  std::uint64_t FGeneration;
  std::string FName;
};

bool IsLockConflict(const EDBError& error) {
  return error.Code() == ER_LOCK_DEADLOCK || error.Code() == ER_LOCK_WAIT_TIMEOUT;
}

bool IsAccessDenied(const EDBError& error) {
  return error.Code() == ER_DBACCESS_DENIED_ERROR || error.Code() == ER_TABLEACCESS_DENIED_ERROR ||
         error.Code() == ER_COLUMNACCESS_DENIED_ERROR || error.Code() == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

}  // namespace

void WriteLibrary(TDBConnection& connection, const TEntryKey& key, const std::function<void()>& write,
                  const std::function<void()>& waiting) {
  EnsureConnected(connection);
  const TEntryKeyLock lock(connection, key, waiting);
  const std::uint64_t lockedConnection = connection.Generation();
  for (int attempt = 1;; ++attempt) {
    try {
      // Read committed takes no gap locks: two new entries never wait on each other's gaps.
      connection.Execute("set transaction isolation level read committed");
      InTransaction(connection, TTransaction::Write, [&] {
        // A connection opened anew on the way holds neither the key nor the isolation level.
        if (connection.Generation() != lockedConnection) throw EDBError(CR_SERVER_GONE, "Server has gone away");
        write();
      });
      return;
    } catch (const EDBError& error) {
      // A desktop's account reads only: its first write statement is refused, before any file
      // part has gone, and the transaction has been rolled back.
      if (IsAccessDenied(error)) throw EAppError("当前软件库账号没有写入权限（" + error.Message() + "）");
      if (!IsLockConflict(error) || attempt == WriteAttempts) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
  }
}

std::int64_t WriteTitleRow(TDBConnection& connection, std::int64_t id, const TTitleRow& row) {
  TDBQuery query(connection);
  if (id != 0) {
    query.SetSQL(
        "update software_title set sw_name=:sw_name, sw_version=:sw_version, version_num=:version_num, "
        "file_name=:file_name, target_platform=:target_platform, rec_time=NOW() where sw_id=:sw_id");
    query.ParamByName("sw_id").SetInt64(id);
  } else {
    query.SetSQL(
        "insert into software_title(sw_name, sw_version, version_num, target_platform, file_name, is_visible) "
        "values(:sw_name, :sw_version, :version_num, :target_platform, :file_name, :is_visible)");
    query.ParamByName("is_visible").SetInt32(row.Visible ? 1 : 0);
  }
  query.ParamByName("sw_name").SetText(row.Name);
  query.ParamByName("sw_version").SetText(row.VersionText);
  query.ParamByName("version_num").SetInt64(row.VersionNum);
  query.ParamByName("target_platform").SetText(row.Platform);
  query.ParamByName("file_name").SetText(row.FileName);
  query.ExecSQL();
  return id != 0 ? id : static_cast<std::int64_t>(connection.LastInsertId());
}

void DeleteEntry(TDBConnection& connection, std::int64_t swId) {
  EnsureConnected(connection);
  TDBQuery key(connection);
  key.SetSQL("select sw_name, version_num, target_platform from software_title where sw_id=:sw_id");
  key.ParamByName("sw_id").SetInt64(swId);
  OpenQuery(key);
  if (key.Eof()) return;
  const TEntryKey entry{key.Field(0).AsString(), key.Field(1).AsInt64(), key.Field(2).AsString()};
  key.Close();
  WriteLibrary(connection, entry, [&] {
    BeginRecordedChange(connection, TAuditAction::Delete);
    TDBQuery remove(connection);
    remove.SetSQL("delete from software_title where sw_id=:sw_id");
    remove.ParamByName("sw_id").SetInt64(swId);
    remove.ExecSQL();
    EnsureChangeRecorded(connection);
  });
}

}  // namespace lanqi
