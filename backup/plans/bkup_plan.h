// Backup plans: whose work folder is backed up at which time of day, and how the last run went.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_def.h"
#include "backup/store/dm_localdb.h"

namespace lanqi {

struct TBkupServer;

class TBkupPlan {
 public:
  std::string UserName;
  std::string BkupPath;
  double BkupTime = 16.0 / 24.0;  // time of day as a fraction
  std::string LocalCommitId;
  std::string ServerCommitId;
  double LastExecTime = 0;
  TExecResult LastExecResult = erNotExecuted;
  // When the plan last backed up successfully; 0 when this computer knows of no such run.
  double LastSuccessTime = 0;

  // Copies the description and the commit ids; the last-run fields stay.
  void Assign(const TBkupPlan& source);
  // The work folder as Git's shell names it; empty when it has no such form.
  std::string GitPath() const;
  std::string GitDir() const;
  std::string LastExecTimeText() const;
  std::string LastExecResultText() const;
  // "yyyy-mm-dd hh:mm" of the last successful backup, or empty.
  std::string LastSuccessTimeText() const;

  // Stages, commits with message and pushes the work folder to the user's repository on
  // server, writing each step to the backup log (notify runs after every line) and telling how
  // far it is (progress, a line and its percent); the outcome is in LastExecTime and
  // LastExecResult. Defined with the run (backup/run/bkup_run.cpp): a plan is data to everyone
  // else, and only what runs backups links git and the server.
  void RunBackup(TdmLocalDB& localDB, const TBkupServer& server, const std::string& message,
                 const TNotifyEvent& notify = {},
                 const std::function<void(const std::string& text, int percent)>& progress = {});
};

class TBkupPlans {
 public:
  TBkupPlans(TdmLocalDB& localDB, bool autoSave);
  // Saves first when created with automatic saving.
  ~TBkupPlans();
  TBkupPlans(const TBkupPlans&) = delete;
  TBkupPlans& operator=(const TBkupPlans&) = delete;

  void Load();
  void Save();
  // The last run and the last successful run of each plan.
  void LoadLastResults();
  // The first plan whose user name equals name exactly, or none.
  TBkupPlan* FindByUser(const std::string& name);
  const TBkupPlan* FindByUser(const std::string& name) const;

  std::size_t Count() const { return FPlans.size(); }
  TBkupPlan& Item(std::size_t index) { return *FPlans.at(index); }
  const TBkupPlan& Item(std::size_t index) const { return *FPlans.at(index); }
  TBkupPlan& Add(std::unique_ptr<TBkupPlan> plan);
  int IndexOf(const TBkupPlan* plan) const;
  void Delete(std::size_t index);

 private:
  // Calls read for each record of the table whose user has a plan here.
  void ForEachUserRecord(const TLocalTable& tableTemplate,
                         const std::function<void(const TMemTable&, std::size_t, TBkupPlan&)>& read);

  TdmLocalDB& FLocalDB;
  std::vector<std::unique_ptr<TBkupPlan>> FPlans;
  bool FAutoSave;
};

}  // namespace lanqi
