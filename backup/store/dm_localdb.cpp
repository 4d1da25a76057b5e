/*
 * Keeps the log, the last results and the last successes of the backup plans in table files that
 * several programs may use at once. The mds members are templates with a file name and fields; an
 * operation on a table clones one, opens the clone, changes or reads its records and saves if
 * needed. An opened table holds its file until it is saved or destroyed, so reading, changing and
 * writing form one update. A busy file is tried again for a few seconds, and a damaged one is
 * renamed and reported.
 */
#include "backup/store/dm_localdb.h"

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "platform/folders.h"
#include "platform/machine.h"
#include "backup/store/date_time.h"

namespace lanqi {

namespace {

// How long one attempt waits for the file before it counts as "held by the other program".
constexpr int LockWaitMilliseconds = 250;
// Checked only after a failed attempt, so the last pause and attempt can run past it.
constexpr auto RetryBudget = std::chrono::milliseconds(5000);

TLocalTable Template(const std::string& dataDir, const char* file, std::vector<TFieldDef> fields,
                     const char* afterSetAside) {
  return {dataDir + PathDelim + file, TMemTable(std::move(fields)), nullptr, afterSetAside};
}

// Raises in both cases, with different types, so that a caller can tell a file that was renamed
// from one still in its place. After a rename the next opening finds no file under the old name
// and starts with an empty table.
[[noreturn]] void SetAsideDamaged(const TLocalTable& table, TDataFile& file, const std::string& why) {
  const std::string aside = table.FileName + ".damaged-" + FileNameStamp(LocalNowDateTime());
  const std::string damaged = "数据文件\"" + table.FileName + "\"已损坏（" + why + "）";
  if (!file.SetAside(aside)) throw EAppError(damaged + "，也无法把它改名保留，请联系管理员");
  throw EDataFileSetAside(damaged + "，已改名为\"" + aside + "\"保留，" + table.AfterSetAside);
}

std::string LevelText(std::int32_t level) {
  // The range is tested before the cast, because a negative level would turn into a huge index.
  return level >= 0 && level < static_cast<std::int32_t>(LogLevelNames.size()) ? LogLevelNames[static_cast<std::size_t>(level)]
                                                                               : "未知";
}

// One record a user: earlier ones of the same user go (each shown to earlier first), the new one
// (filled by fill) comes last.
void ReplaceUserRecord(const TLocalTable& tableTemplate, const std::string& userName,
                       const std::function<void(TMemTable&, std::size_t)>& fill,
                       const std::function<void(const TMemTable&, std::size_t)>& earlier = {}) {
  auto copy = CloneTable(tableTemplate);
  // Opening comes before the field lookup: a parsed file replaces the whole table, so field
  // positions are those of the file, not of the template.
  OpenTable(*copy);
  TMemTable& table = copy->Table;
  const int user = table.FieldIndex("user_name");
  table.DeleteRecordsIf([&](std::size_t i) {
    // Records without a user name belong to nobody and stay. With records A, B, A, a new one for A
    // leaves B, A.
    if (table.IsNull(i, user) || table.GetText(i, user) != userName) return false;
    if (earlier) earlier(table, i);
    return true;
  });
  const std::size_t record = table.AppendRecord();
  table.SetText(record, user, userName);
  fill(table, record);
  // Nothing is written before this point: if fill or earlier raises, the file keeps its former
  // content.
  SaveAndCloseTable(*copy);
}

}  // namespace

// Runs operation at least once and again from its beginning after each EFileBusy, so operation
// must bear being repeated. Other exceptions pass straight through.
void RetryFileAccess(const std::function<void()>& operation) {
  const auto start = std::chrono::steady_clock::now();
  std::mt19937 random(std::random_device{}());
  for (;;) {
    try {
      operation();
      return;
    } catch (const EFileBusy&) {
      if (std::chrono::steady_clock::now() - start > RetryBudget) throw;
    }
    // A random pause of 50 to 999 ms keeps two programs that wait for the same file from retrying
    // in step.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 950));
  }
}

// Takes over the field definitions but no records and no open file, so work on the copy leaves the
// template as it was.
std::unique_ptr<TLocalTable> CloneTable(const TLocalTable& tableTemplate) {
  return std::make_unique<TLocalTable>(
      TLocalTable{tableTemplate.FileName, TMemTable(tableTemplate.Table.Fields()), nullptr, tableTemplate.AfterSetAside});
}

void OpenTable(TLocalTable& table) {
  RetryFileAccess([&] {
    // A local pointer until the end: if reading or parsing raises, the file is released and
    // table.File stays as it was. When Read gives no bytes, the table keeps the fields it came
    // with.
    auto file = std::make_unique<TDataFile>(table.FileName, LockWaitMilliseconds);
    // Room for a few more records: an append then needs no copy of a large table.
    if (auto bytes = file->Read(4 * table.Table.RecordSize())) {
      try {
        table.Table = TMemTable::Parse(std::move(*bytes));
      } catch (const EMemTableError& error) {
        SetAsideDamaged(table, *file, error.what());
      }
    }
    table.File = std::move(file);
  });
}

void WriteOrDeleteFile(TLocalTable& table) {
  // An empty table is stored as no file at all, which OpenTable reads back as an empty table.
  if (table.Table.RecordCount() == 0)
    table.File->Delete();
  else {
    const auto parts = table.Table.SerializeParts();
    table.File->Replace({parts.Head, parts.Records, parts.Tail});
  }
}

void SaveAndCloseTable(TLocalTable& table) {
  RetryFileAccess([&] {
    // A table from OpenTable still holds its file and writes through it. One that was not opened
    // takes hold of the file here and overwrites it without having read it.
    if (!table.File) table.File = std::make_unique<TDataFile>(table.FileName, LockWaitMilliseconds);
    WriteOrDeleteFile(table);
  });
  // Reached only after a successful write; it lets other programs at the file again.
  table.File.reset();
}

// The folder is made before any table can be opened in it. Now is a member of its own, so the
// log's clock can be set apart from the system's.
TdmLocalDB::TdmLocalDB() : FDataDir(GetAppFolder() + "data"), Now(LocalNowDateTime) {
  ForceDirectories(FDataDir);
  mdsBkupLog = Template(FDataDir, "bkup_log.data",
                        {{"rec_time", 0, TFieldType::DateTime, true},
                         {"user_name", UserNameFieldSize, TFieldType::Text, true},
                         {"log_level", 0, TFieldType::Integer, true},
                         {"log_text", 2000, TFieldType::Text, true}},
                        "备份日志从现在起重新记录（备份本身都在服务器上）");
  mdsBkupResult = Template(FDataDir, "bkup_result.data",
                           {{"user_name", UserNameFieldSize, TFieldType::Text, true},
                            {"last_exec_time", 0, TFieldType::DateTime, true},
                            {"last_exec_result", 1, TFieldType::Integer, false}},
                           "各备份计划的上次执行结果从现在起重新记录");
  mdsBkupPlan = Template(FDataDir, "plan.data",
                         {{"user_name", UserNameFieldSize, TFieldType::Text, true},
                          {"bkup_time", 0, TFieldType::Time, true},
                          {"bkup_path", BkupPathFieldSize, TFieldType::Text, true}},
                         "这台电脑上的备份计划需要在自动备份维护中重新建立");
  // bkup_result.data keeps only the last run: a failure would hide when the plan last succeeded.
  mdsBkupSuccess = Template(FDataDir, "bkup_success.data",
                            {{"user_name", UserNameFieldSize, TFieldType::Text, true},
                             {"last_success_time", 0, TFieldType::DateTime, true}},
                            "各备份计划的上次成功时间从现在起重新记录");
}

// Works on a log that is already open and leaves saving to the caller. Lines without a time stay,
// and a file without the time field is not trimmed.
void TdmLocalDB::TrimOpenLog(TLocalTable& log, double now) {
  const int recTime = log.Table.FieldIndex("rec_time");
  if (recTime < 0) return;
  const double halfMillisecond = 0.5 / 86400000.0;
  log.Table.DeleteRecordsIf([&](std::size_t i) {
    if (log.Table.IsNull(i, recTime)) return false;
    // A line from what is the future now (the clock went back) stays.
    return std::trunc(now - log.Table.GetDateTime(i, recTime) + halfMillisecond) >= 32;
  });
}

void TdmLocalDB::SaveBkupResult(const std::string& userName, double lastExecTime, TExecResult result) {
  // A success that only the replaced result knows of (written before successes were kept on
  // their own) must not go with it.
  double success = result == erSucceeded ? lastExecTime : 0;
  ReplaceUserRecord(
      mdsBkupResult, userName,
      [&](TMemTable& table, std::size_t record) {
        table.SetDateTime(record, table.FieldIndex("last_exec_time"), lastExecTime);
        table.SetInteger(record, table.FieldIndex("last_exec_result"), result);
      },
      [&](const TMemTable& table, std::size_t record) {
        const int time = table.FieldIndex("last_exec_time"), outcome = table.FieldIndex("last_exec_result");
        // The test for 0 lets this run's own success win over an older one. The field checks are
        // needed because the positions come from the file, which may lack a field.
        if (success == 0 && time >= 0 && outcome >= 0 && !table.IsNull(record, outcome) &&
            table.GetInteger(record, outcome) == erSucceeded && !table.IsNull(record, time))
          success = table.GetDateTime(record, time);
      });
  // By now the callback above has run and the result file is released, so the two files are not
  // held together. Without a known success the success file is left alone and keeps its earlier
  // time.
  if (success > 0)
    ReplaceUserRecord(mdsBkupSuccess, userName, [&](TMemTable& table, std::size_t record) {
      table.SetDateTime(record, table.FieldIndex("last_success_time"), success);
    });
}

void TdmLocalDB::AddBkupLog(const std::string& userName, TLogLevel level, const std::string& text,
                            const TNotifyEvent& notify) {
  // Trimming and appending are one update: the file is held once, read once and written once.
  auto log = CloneTable(mdsBkupLog);
  OpenTable(*log);
  // Taken after the file is held, so time spent waiting for another program does not leave the new
  // line with an earlier time than the one before it.
  const double now = Now();
  TrimOpenLog(*log, now);
  TMemTable& table = log->Table;
  const std::size_t record = table.AppendRecord();
  table.SetDateTime(record, table.FieldIndex("rec_time"), now);
  table.SetText(record, table.FieldIndex("user_name"), userName);
  table.SetInteger(record, table.FieldIndex("log_level"), level);
  table.SetText(record, table.FieldIndex("log_text"), text);
  SaveAndCloseTable(*log);
  // Called after the file is saved and released, so a listener that reads the log back finds the
  // new line and a free file.
  if (notify) notify();
}

// Gives the lines in file order, where AddBkupLog puts new ones last. The list is emptied first,
// so it holds no old lines when opening raises. Nothing is written or trimmed here.
void TdmLocalDB::ReadBkupLogLines(std::vector<std::string>& lines) {
  lines.clear();
  auto log = CloneTable(mdsBkupLog);
  OpenTable(*log);
  const TMemTable& table = log->Table;
  const int recTime = table.FieldIndex("rec_time"), userName = table.FieldIndex("user_name"),
            level = table.FieldIndex("log_level"), text = table.FieldIndex("log_text");
  for (std::size_t i = 0; i < table.RecordCount(); ++i) {
    lines.push_back(FormatDateTimeMs(table.GetDateTime(i, recTime)) + " [" + LevelText(table.GetInteger(i, level)) +
                    "] " + table.GetText(i, userName) + "> " + table.GetText(i, text));
  }
}

// The newest record of this user at llWarn or above, even if milder ones follow it; empty text
// when there is none.
std::string TdmLocalDB::NewestBkupLogProblem(const std::string& userName) {
  auto log = CloneTable(mdsBkupLog);
  OpenTable(*log);
  const TMemTable& table = log->Table;
  const int user = table.FieldIndex("user_name"), level = table.FieldIndex("log_level"), text = table.FieldIndex("log_text");
  // Counts down with an unsigned index: 3 records give 2, 1, 0, and an empty table gives no pass.
  for (std::size_t i = table.RecordCount(); i-- > 0;)
    if (!table.IsNull(i, user) && table.GetText(i, user) == userName && !table.IsNull(i, level) &&
        table.GetInteger(i, level) >= llWarn && !table.IsNull(i, text))
      return table.GetText(i, text);
  return "";
}

bool TdmLocalDB::DeleteBkupLogFile() {
  bool deleted = false;
  RetryFileAccess([&] {
    // Opened outside the inner try, so a busy file is tried again and, once the budget is spent,
    // raises to the caller. Only a failure of the deletion itself becomes false.
    TDataFile file(mdsBkupLog.FileName, LockWaitMilliseconds);
    try {
      deleted = file.Delete();
    } catch (const EAppError&) {
      deleted = false;  // a file that stays is reported by the result alone
    }
  });
  return deleted;
}

}  // namespace lanqi
