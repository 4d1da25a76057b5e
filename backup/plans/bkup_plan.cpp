/*
 * Holds the backup plans in memory and moves them to and from the local tables. Load builds the
 * list from the plan table, then LoadLastResults fills the last-run fields from two further
 * tables, matched by user name; it can also be called alone to refresh just those. Save checks
 * every plan and rewrites the plan table from the list, without the last-run fields. Each access
 * opens a clone of the table in FLocalDB. Load destroys the old plan objects, so pointers and
 * references from FindByUser, Item or Add end there.
 */
#include "backup/plans/bkup_plan.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "core/app_errors.h"
#include "backup/store/date_time.h"
#include "backup/plans/plan_rules.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// A time-of-day column may be a time or (in a file of another writer) a date-time.
double TimeOfDay(const TMemTable& table, std::size_t record, int field) {
  // A column the file lacks (negative index) and a null both read as 0, which is midnight, not the
  // 16:00 a new plan starts with.
  if (field < 0 || table.IsNull(record, field)) return 0;
  // The date part is dropped: 45000.75 becomes 0.75, which is 18:00.
  if (table.Fields()[static_cast<std::size_t>(field)].Type == TFieldType::DateTime)
    return TimeFromMs(TimeOfDayMs(table.GetDateTime(record, field)));
  return TimeFromMs(table.GetTimeMs(record, field));
}

// Follows the column type of the opened file, so TimeOfDay reads back the same time from either
// kind of column.
void SetTimeOfDay(TMemTable& table, std::size_t record, int field, double time) {
  if (table.Fields()[static_cast<std::size_t>(field)].Type == TFieldType::DateTime)
    table.SetDateTime(record, field, TimeFromMs(TimeOfDayMs(time)));
  else
    table.SetTimeMs(record, field, TimeOfDayMs(time));
}

std::string TextOrEmpty(const TMemTable& table, std::size_t record, int field) {
  return field < 0 || table.IsNull(record, field) ? "" : table.GetText(record, field);
}

double DateTimeOrZero(const TMemTable& table, std::size_t record, int field) {
  return field < 0 || table.IsNull(record, field) ? 0 : table.GetDateTime(record, field);
}

}  // namespace

void TBkupPlan::Assign(const TBkupPlan& source) {
  UserName = source.UserName;
  BkupPath = source.BkupPath;
  BkupTime = source.BkupTime;
  LocalCommitId = source.LocalCommitId;
  ServerCommitId = source.ServerCommitId;
}

std::string TBkupPlan::GitPath() const { return GitShellPath(BkupPath); }

std::string TBkupPlan::GitDir() const {
  // The delimiter is added only when missing, so a folder given with or without one at its end
  // leads to the same path.
  std::string folder = BkupPath;
  if (!folder.empty() && folder.back() != PathDelim) folder += PathDelim;
  return folder + ".git";
}

std::string TBkupPlan::LastExecTimeText() const {
  return LastExecResult == erNotExecuted ? "-" : FormatDateTimeMinutes(LastExecTime);
}

std::string TBkupPlan::LastSuccessTimeText() const {
  return LastSuccessTime > 0 ? FormatDateTimeMinutes(LastSuccessTime) : "";
}

std::string TBkupPlan::LastExecResultText() const {
  // LoadLastResults casts the stored integer unchecked, so it may match no name. A negative value
  // turns into a huge index and fails the same bound test.
  const auto index = static_cast<std::size_t>(LastExecResult);
  return index < ExecResultNames.size() ? ExecResultNames[index] : "未知";
}

TBkupPlans::TBkupPlans(TdmLocalDB& localDB, bool autoSave) : FLocalDB(localDB), FAutoSave(autoSave) { Load(); }

TBkupPlans::~TBkupPlans() {
  if (!FAutoSave) return;
  // An exception leaving a destructor would end the program, so a failed save must stop here.
  try {
    Save();
  } catch (const std::exception& e) {
    // Nobody is left to tell at this point; the plans were saved after every accepted change.
    std::cerr << "自动备份计划保存失败：" << e.what() << '\n';
  }
}

void TBkupPlans::Load() {
  FPlans.clear();
  auto copy = CloneTable(FLocalDB.mdsBkupPlan);
  OpenTable(*copy);
  const TMemTable& table = copy->Table;
  const int userName = table.FieldIndex("user_name"), bkupTime = table.FieldIndex("bkup_time"),
            bkupPath = table.FieldIndex("bkup_path");
  for (std::size_t i = 0; i < table.RecordCount(); ++i) {
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = TextOrEmpty(table, i, userName);
    plan->BkupTime = TimeOfDay(table, i, bkupTime);
    plan->BkupPath = TextOrEmpty(table, i, bkupPath);
    FPlans.push_back(std::move(plan));
  }
  // Releases the plan table before the result tables are opened; table refers into this copy and
  // must not be used afterwards.
  copy.reset();
  LoadLastResults();
}

void TBkupPlans::LoadLastResults() {
  // Reset first, because a plan without a record in the result tables is not visited below and
  // would keep its earlier values.
  for (auto& plan : FPlans) {
    plan->LastExecResult = erNotExecuted;
    plan->LastExecTime = 0;
    plan->LastSuccessTime = 0;
  }
  ForEachUserRecord(FLocalDB.mdsBkupResult, [&](const TMemTable& table, std::size_t i, TBkupPlan& plan) {
    const int lastTime = table.FieldIndex("last_exec_time"), lastResult = table.FieldIndex("last_exec_result");
    plan.LastExecResult = lastResult < 0 || table.IsNull(i, lastResult)
                              ? erNotExecuted
                              : static_cast<TExecResult>(table.GetInteger(i, lastResult));
    plan.LastExecTime = DateTimeOrZero(table, i, lastTime);
  });
  // Kept apart from the last run, so that a failed last run does not hide an earlier success.
  ForEachUserRecord(FLocalDB.mdsBkupSuccess, [&](const TMemTable& table, std::size_t i, TBkupPlan& plan) {
    plan.LastSuccessTime = DateTimeOrZero(table, i, table.FieldIndex("last_success_time"));
  });
  // A success recorded before its time was kept on its own still counts.
  for (auto& plan : FPlans)
    if (plan->LastExecResult == erSucceeded) plan->LastSuccessTime = std::max(plan->LastSuccessTime, plan->LastExecTime);
}

// Records of users without a plan are skipped. When a user has several records the last one read
// wins, and of two plans with the same name only the first is filled, since FindByUser stops
// there.
void TBkupPlans::ForEachUserRecord(const TLocalTable& tableTemplate,
                                   const std::function<void(const TMemTable&, std::size_t, TBkupPlan&)>& read) {
  auto copy = CloneTable(tableTemplate);
  OpenTable(*copy);
  const TMemTable& table = copy->Table;
  const int userName = table.FieldIndex("user_name");
  for (std::size_t i = 0; i < table.RecordCount(); ++i)
    if (TBkupPlan* plan = FindByUser(TextOrEmpty(table, i, userName))) read(table, i, *plan);
}

void TBkupPlans::Save() {
  auto copy = CloneTable(FLocalDB.mdsBkupPlan);
  OpenTable(*copy);  // keeps an existing file's header
  TMemTable& table = copy->Table;
  // The table is rebuilt whole, so plans deleted from the list disappear from it and the records
  // take the list's order.
  table.Clear();
  const int userName = table.FieldIndex("user_name"), bkupTime = table.FieldIndex("bkup_time"),
            bkupPath = table.FieldIndex("bkup_path");
  // A value the file cannot hold whole would name another user or folder after a restart.
  const auto fieldSize = [&](int field, int fallback) {
    // The width in the opened file counts, not the built-in one: a file with a narrower column
    // accepts only shorter values.
    return field < 0 ? fallback : table.Fields()[static_cast<std::size_t>(field)].Size;
  };
  // Every plan is checked before the first is appended, so one bad value raises the error before
  // SaveAndCloseTable and no partial list is stored.
  for (const auto& plan : FPlans) {
    std::string error = UserNameError(plan->UserName, fieldSize(userName, UserNameFieldSize));
    if (error.empty()) error = BkupPathError(plan->BkupPath, fieldSize(bkupPath, BkupPathFieldSize));
    if (!error.empty()) throw EAppError("自动备份计划没有保存：" + error);
  }
  for (const auto& plan : FPlans) {
    const std::size_t record = table.AppendRecord();
    table.SetText(record, userName, plan->UserName);
    SetTimeOfDay(table, record, bkupTime, plan->BkupTime);
    table.SetText(record, bkupPath, plan->BkupPath);
  }
  SaveAndCloseTable(*copy);
}

TBkupPlan* TBkupPlans::FindByUser(const std::string& name) {
  // The const overload does the search. Casting const away is allowed because the plans themselves
  // are not const objects.
  return const_cast<TBkupPlan*>(std::as_const(*this).FindByUser(name));
}

const TBkupPlan* TBkupPlans::FindByUser(const std::string& name) const {
  for (const auto& plan : FPlans)
    if (plan->UserName == name) return plan.get();
  return nullptr;
}

// The list holds pointers, so the returned reference stays valid while further plans are added,
// until this plan is deleted or Load runs.
TBkupPlan& TBkupPlans::Add(std::unique_ptr<TBkupPlan> plan) {
  FPlans.push_back(std::move(plan));
  return *FPlans.back();
}

// Compares addresses, not names: a copy of a plan is not found and gives -1.
int TBkupPlans::IndexOf(const TBkupPlan* plan) const {
  for (std::size_t i = 0; i < FPlans.size(); ++i)
    if (FPlans[i].get() == plan) return static_cast<int>(i);
  return -1;
}

// index must be below Count(); unlike Item, nothing checks it here. Later plans move down by one,
// so indexes kept from before no longer fit.
void TBkupPlans::Delete(std::size_t index) { FPlans.erase(FPlans.begin() + static_cast<std::ptrdiff_t>(index)); }

}  // namespace lanqi
