// The record of who changed what in the library: one row per stored, edited, published or
// deleted entry, written in the transaction of the change itself, so a change that fails leaves
// no row and no change goes unrecorded.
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

// Records action on the entry swId as it stands now (for a deletion: call it before deleting),
// with this computer's name and the operating-system user, inside the caller's transaction.
void WriteAuditRow(TDBConnection& connection, TAuditAction action, std::int64_t swId);

struct TAuditRow {
  std::string Time;  // the server's, "yyyy-mm-dd hh:nn:ss"
  std::string Computer;
  std::string User;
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
