// The record of who changed what in the library: one row per stored, edited, published or
// deleted entry, written by the server's triggers in the transaction of the change itself, so a
// change that fails leaves no row and no change goes unrecorded, whoever makes it and however.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/db_connection.h"

namespace lanqi {

enum class TAuditAction { Upload, Edit, Publish, Delete };

// The action's name in the record: 上传, 修改, 发布, 删除.
const char* AuditActionName(TAuditAction action);

// A new token naming one change, however often its transaction has to run.
std::string NewChangeToken(TDBConnection& connection);
// Names the change that the caller's transaction is about to make, for the row the triggers
// write: its action, this computer's name and the operating-system user, and its token, so that
// all its statements make one row.
void BeginRecordedChange(TDBConnection& connection, TAuditAction action, const std::string& token);
// Whether the record holds the change of token: a change whose commit went unanswered is known
// to have been stored by it. Raises EAppError when the library has no record (its schema
// predates it).
bool ChangeRecorded(TDBConnection& connection, const std::string& token);
// After the change's statements: raises EAppError when the library wrote no row of it (its
// schema predates the record), so that the caller's transaction goes back and nothing changes
// unrecorded.
void EnsureChangeRecorded(TDBConnection& connection, const std::string& token);

struct TAuditRow {
  std::string Time;  // the server's, "yyyy-mm-dd hh:nn:ss"
  std::string Computer;
  std::string User;     // the operating-system user the program named
  std::string Account;  // the library account, as the server knew it
  std::string Action;
  std::int64_t SwId = 0;
  std::string Name;
  std::string Version;
  std::string Platform;
  std::optional<std::int64_t> FileSize;
  std::string Sha256;  // empty when the file was stored without one
};

// The record of one entry (or of the whole library with no entry), newest first, at most limit rows.
std::vector<TAuditRow> ReadAudit(TDBConnection& connection, std::optional<std::int64_t> swId, int limit);

}  // namespace lanqi
