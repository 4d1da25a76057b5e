// The local store: the plan, backup-log, last-result and last-success tables in the data folder,
// shared with the daemon. Every access works on a fresh copy of a table template.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_def.h"
#include "platform/data_files.h"
#include "backup/store/mem_table.h"

namespace lanqi {

// Byte sizes (UTF-8) of the user-name and work-folder fields of the files written here.
inline constexpr int UserNameFieldSize = 50;
inline constexpr int BkupPathFieldSize = 250;

// A table with its file; while open it holds the file, so an update's read and write are never
// split by the daemon's.
struct TLocalTable {
  std::string FileName;
  TMemTable Table;
  std::unique_ptr<TDataFile> File;
  std::string AfterSetAside;  // what starting over with an empty table means for the user
};

// A data file that could not be read as its table: moved aside whole (named in the text), so
// that the next access starts with an empty one.
class EDataFileSetAside : public EAppError {
 public:
  using EAppError::EAppError;
};

// An empty table with the template's file name and field definitions.
std::unique_ptr<TLocalTable> CloneTable(const TLocalTable& tableTemplate);
// Holds and reads the table's file (an existing file's header replaces the definitions). A file
// that is not a table is moved aside as "NAME.damaged-yyyymmdd-hhnnss" and EDataFileSetAside
// raised; one that cannot be moved stays, and the failure is raised.
void OpenTable(TLocalTable& table);
// Writes the table (or deletes its file when it has no records) and lets the file go.
void SaveAndCloseTable(TLocalTable& table);
void WriteOrDeleteFile(TLocalTable& table);
// Runs operation, retrying for up to 5 s with random pauses of 50 to 999 ms while the file is
// held by the other program; any other failure goes to the caller at once.
void RetryFileAccess(const std::function<void()>& operation);

using TNotifyEvent = std::function<void()>;

class TdmLocalDB {
 public:
  TdmLocalDB();
  TdmLocalDB(const TdmLocalDB&) = delete;
  TdmLocalDB& operator=(const TdmLocalDB&) = delete;

  TLocalTable mdsBkupLog;
  TLocalTable mdsBkupResult;
  TLocalTable mdsBkupPlan;
  TLocalTable mdsBkupSuccess;
  std::string FDataDir;

  // Appends a line stamped with the current local time (after dropping lines of 32 or more
  // days), then calls notify.
  void AddBkupLog(const std::string& userName, TLogLevel level, const std::string& text,
                  const TNotifyEvent& notify = {});
  // Records a plan's last execution in bkup_result.data (the daemon's file) and, when it
  // succeeded, its time in bkup_success.data.
  void SaveBkupResult(const std::string& userName, double lastExecTime, TExecResult result);
  void ReadBkupLogLines(std::vector<std::string>& lines);
  // The text of the user's newest warning or error line; empty when the log holds none.
  std::string NewestBkupLogProblem(const std::string& userName);
  bool DeleteBkupLogFile();

  // The clock of the log lines (local time as a date-time); replaceable for tests.
  std::function<double()> Now;

 private:
  // Drops the lines 32 or more whole days old (those from after now stay: the clock went back).
  void TrimOpenLog(TLocalTable& log, double now);
};

}  // namespace lanqi
