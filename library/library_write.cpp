#include "library/library_write.h"

#include <chrono>
#include <random>
#include <thread>
#include <utility>

#include "core/app_errors.h"
#include "library/db_error.h"
#include "library/db_query.h"
#include "library/dm.h"
#include "library/file_parts.h"

namespace lanqi {

namespace {

constexpr unsigned ER_LOCK_WAIT_TIMEOUT = 1205;
constexpr unsigned ER_LOCK_DEADLOCK = 1213;
// The server's refusals of a statement the account may not run.
constexpr unsigned ER_DBACCESS_DENIED_ERROR = 1044;
constexpr unsigned ER_TABLEACCESS_DENIED_ERROR = 1142;
constexpr unsigned ER_COLUMNACCESS_DENIED_ERROR = 1143;
constexpr unsigned ER_SPECIFIC_ACCESS_DENIED_ERROR = 1227;
// A deadlock or certification failure that still happens now and then runs the write again
// after a short wait of its own length, so that the writes that met do not meet again.
constexpr int WriteAttempts = 6;
constexpr int RetryPauseMs = 100;
// A colleague's upload of a large file over a slow link may hold a key this long.
constexpr int KeyWaitSeconds = 1800;
// The size of the pieces in which a cluster node sends a large write to the others.
constexpr std::size_t StreamedPieceBytes = 4 * 1048576;

// The row of an entry's key, taken inside the write's transaction and held to its end. Its
// name is made on the server, so that letters compare as the library's names do (without case).
class TEntryKeyRow {
 public:
  TEntryKeyRow(TDBConnection& connection, const TEntryKey& key) : FConnection(connection), FName(key.Name) {
    TDBQuery name(connection);
    name.SetSQL("select sha2(concat_ws(char(31), lower(:sw_name), :version_num, lower(:platform)), 256)");
    name.ParamByName("sw_name").SetText(key.Name);
    name.ParamByName("version_num").SetText(key.VersionNum ? std::to_string(*key.VersionNum) : "*");
    name.ParamByName("platform").SetText(key.Platform);
    name.Open();
    FKey = name.Field(0).AsString();
    // A new key's row, committed at once, so that every node has it before any write takes it.
    // Looked for first without a lock: inserting a row that another write holds would wait for it
    // before this write could say that it waits.
    TDBQuery known(connection);
    known.SetSQL("select count(*) from software_entry_key where entry_key=:entry_key");
    known.ParamByName("entry_key").SetText(FKey);
    known.Open();
    if (known.Field(0).AsInt64() == 0) Run("insert ignore into software_entry_key(entry_key) values(:entry_key)");
  }

  // In the transaction: the row taken and written, so that a cluster certifies the write against
  // every other write of the key. While another write holds it this one waits; a single server
  // tells waiting first. (A cluster node's locks of writes streaming in from other nodes make a
  // lock that does not wait fail for rows they do not hold, so there it just waits.)
  void Take(const std::function<void()>& waiting) {
    try {
      if (!FConnection.Clustered() && !Free() && waiting) waiting();
      Run("update software_entry_key set saves=saves+1 where entry_key=:entry_key");
    } catch (const EDBError& error) {
      if (error.Code() != ER_LOCK_WAIT_TIMEOUT) throw;
      throw EAppError("另一位技术员正在保存同一软件（" + FName + "），等待" + std::to_string(KeyWaitSeconds / 60) +
                      "分钟后仍未完成，请稍后再试");
    }
  }

 private:
  void Run(const std::string& sql) {
    TDBQuery query(FConnection);
    query.SetSQL(sql);
    query.ParamByName("entry_key").SetText(FKey);
    query.ExecSQL();
  }

  // Whether no other write holds the row now.
  bool Free() {
    try {
      Run("select entry_key from software_entry_key where entry_key=:entry_key for update nowait");
      return true;
    } catch (const EDBError& error) {
      if (error.Code() != ER_LOCK_WAIT_TIMEOUT) throw;
      return false;
    }
  }

  TDBConnection& FConnection;
  std::string FName;
  std::string FKey;
};

// A pause of between a half and one and a half times attempt pauses.
void RandomPause(int attempt) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<int> milliseconds(RetryPauseMs * attempt / 2, RetryPauseMs * attempt * 3 / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(generator)));
}

bool IsLockConflict(const EDBError& error) {
  return error.Code() == ER_LOCK_DEADLOCK || error.Code() == ER_LOCK_WAIT_TIMEOUT;
}

bool IsAccessDenied(const EDBError& error) {
  return error.Code() == ER_DBACCESS_DENIED_ERROR || error.Code() == ER_TABLEACCESS_DENIED_ERROR ||
         error.Code() == ER_COLUMNACCESS_DENIED_ERROR || error.Code() == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

// The session as a write needs it, set on each connection a write runs on, and put back after.
class TWriteSession {
 public:
  explicit TWriteSession(TDBConnection& connection) : FConnection(connection) {}
  ~TWriteSession() {
    try {
      if (!FConnection.Connected()) return;
      FConnection.Execute("set session innodb_lock_wait_timeout=@@global.innodb_lock_wait_timeout");
      if (FConnection.Clustered()) FConnection.Execute("set session wsrep_trx_fragment_size=0");
    } catch (const EDBError&) {
    }
  }
  TWriteSession(const TWriteSession&) = delete;
  TWriteSession& operator=(const TWriteSession&) = delete;

  void Prepare() {
    // A colleague's write of the same key is waited for as long as a slow upload may take.
    FConnection.Execute("set session innodb_lock_wait_timeout=" + std::to_string(KeyWaitSeconds));
    // A large write goes to the other nodes in pieces as it runs, the first with the key row; a
    // small one goes whole at its commit.
    if (FConnection.Clustered())
      FConnection.Execute("set session wsrep_trx_fragment_unit='bytes', wsrep_trx_fragment_size=" +
                          std::to_string(StreamedPieceBytes));
  }

 private:
  TDBConnection& FConnection;
};

}  // namespace

void WriteLibrary(TDBConnection& connection, const TEntryKey& key, TAuditAction action,
                  const std::function<void()>& write, const std::function<void()>& waiting) {
  try {
    EnsureConnected(connection);
    const std::string token = NewChangeToken(connection);
    TWriteSession session(connection);
    bool waited = false, lost = false;
    const std::function<void()> waitingOnce = [&] {
      if (!std::exchange(waited, true) && waiting) waiting();
    };
    for (int attempt = 1;; ++attempt) {
      try {
        session.Prepare();
        TEntryKeyRow row(connection, key);
        InTransaction(connection, TTransaction::Write, [&] {
          row.Take(waitingOnce);
          // With the key taken, the record shows whether the lost commit was stored: its
          // transaction has ended everywhere by now.
          if (lost && ChangeRecorded(connection, token)) return;
          BeginRecordedChange(connection, action, token);
          write();
          EnsureChangeRecorded(connection, token);
        });
        return;
      } catch (const EDBError& error) {
        if (attempt == WriteAttempts) throw;
        // With several servers a write lost with its server runs again on the next one, unless
        // the lost commit had been stored there already; a single server's loss is reported.
        if (error.ConnectionLost() && connection.ServerCount() > 1) {
          if (!ReopenAfterLoss(connection)) throw;
          lost = true;
          continue;
        }
        if (!IsLockConflict(error)) throw;
        // On a cluster a write of the same key through another node came first: this one waits
        // for it when it runs again.
        if (connection.Clustered()) waitingOnce();
      }
      RandomPause(attempt);
    }
  } catch (const EDBError& error) {
    // A desktop's account reads only: its first write statement is refused, before any file part
    // has gone, and nothing is left behind.
    if (IsAccessDenied(error)) throw EAppError("当前软件库账号没有写入权限（" + error.Message() + "）");
    throw;
  }
}

// Updates the entry id, or inserts a new one when id is 0, and returns the id of the row either
// way.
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
    // Only the insert has this parameter; an update ignores row.Visible.
    query.ParamByName("is_visible").SetInt32(row.Visible ? 1 : 0);
  }
  query.ParamByName("sw_name").SetText(row.Name);
  query.ParamByName("sw_version").SetText(row.VersionText);
  query.ParamByName("version_num").SetInt64(row.VersionNum);
  query.ParamByName("target_platform").SetText(row.Platform);
  query.ParamByName("file_name").SetText(row.FileName);
  query.ExecSQL();
  // LastInsertId belongs to the insert just run, so no other statement may come between them.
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
  WriteLibrary(connection, entry, TAuditAction::Delete, [&] {
    DeleteFileParts(connection, swId);
    TDBQuery remove(connection);
    remove.SetSQL("delete from software_title where sw_id=:sw_id");
    remove.ParamByName("sw_id").SetInt64(swId);
    remove.ExecSQL();
  });
}

}  // namespace lanqi
