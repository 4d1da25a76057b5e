// One desktop of the office-crowd benchmark (bench/office_crowd), in the home and data folder its
// environment names (HOME, XDG_DATA_HOME):
//   crowd_desktop prepare FOLDER USER SERVER-PATH   the configuration naming the server's path, the
//                                                   folder's first backup, then its plan saved, due
//                                                   a minute ago, for the daemon to run
//   crowd_desktop due USER                          the plan due again a minute ago, its log emptied
//   crowd_desktop result USER                       "succeeded N", "failed N" or "waiting N": the
//                                                   daemon's run since the plan fell due, and the
//                                                   lines of its log that waited for a busy server
// The folder's repository and its origin (gitsrv:SERVER-PATH/USER.git) are set up by the caller.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "backup/store/dm_localdb.h"
#include "daemon/schedule.h"
#include "platform/folders.h"

using namespace lanqi;

namespace {

constexpr double Minute = 1.0 / 1440;

// The plan's time a minute ago, its last run half a day before that.
void MakeDue(TdmLocalDB& localDB, TBkupPlan plan) {
  const double due = localDB.Now() - Minute;
  plan.BkupTime = due - std::floor(due);
  TBkupPlans plans(localDB, false);
  if (const TBkupPlan* saved = plans.FindByUser(plan.UserName)) plans.Delete(static_cast<std::size_t>(plans.IndexOf(saved)));
  auto copy = std::make_unique<TBkupPlan>();
  copy->Assign(plan);
  plans.Add(std::move(copy));
  plans.Save();
  localDB.SaveBkupResult(plan.UserName, due - 0.5, erSucceeded);
  localDB.DeleteBkupLogFile();
}

int Prepare(const std::string& folder, const std::string& user, const std::string& serverPath) {
  ForceDirectories(GetAppFolder());
  if (std::FILE* config = std::fopen(AppConfigFileName().c_str(), "wb")) {
    std::fprintf(config, "服务器上的备份路径=%s\r\n", serverPath.c_str());
    std::fclose(config);
  }
  TdmLocalDB localDB;
  TBkupPlan plan;
  plan.UserName = user;
  plan.BkupPath = folder;
  plan.RunBackup(localDB, TBkupServer{FixedServerAlias, serverPath}, "first backup");
  if (plan.LastExecResult != erSucceeded) {
    std::vector<std::string> lines;
    localDB.ReadBkupLogLines(lines);
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  MakeDue(localDB, plan);
  return 0;
}

int Due(const std::string& user) {
  TdmLocalDB localDB;
  const TBkupPlans plans(localDB, false);
  const TBkupPlan* plan = plans.FindByUser(user);
  if (!plan) return 1;
  MakeDue(localDB, *plan);
  return 0;
}

int Result(const std::string& user) {
  TdmLocalDB localDB;
  const TBkupPlans plans(localDB, false);
  const TBkupPlan* plan = plans.FindByUser(user);
  if (!plan) return 1;
  std::vector<std::string> lines;
  localDB.ReadBkupLogLines(lines);
  int waits = 0;
  for (const std::string& line : lines) waits += line.find("正忙（") != std::string::npos;
  const bool ran = plan->LastExecTime >= MostRecentDailyTime(plan->BkupTime - std::floor(plan->BkupTime), localDB.Now());
  const char* state = !ran ? "waiting" : plan->LastExecResult == erSucceeded ? "succeeded" : "failed";
  std::printf("%s %d\n", state, waits);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "prepare" && argc == 5) return Prepare(argv[2], argv[3], argv[4]);
  if (command == "due" && argc == 3) return Due(argv[2]);
  if (command == "result" && argc == 3) return Result(argv[2]);
  std::fprintf(stderr, "usage: crowd_desktop prepare FOLDER USER SERVER-PATH | due USER | result USER\n");
  return 2;
}
