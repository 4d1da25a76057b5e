// The 桌面守卫 daemon at rest and at work, in a data folder of its own:
//   daemon_bench [PLANS] [IDLE-SECONDS]
// 1. CPU time and resident memory of the daemon over IDLE-SECONDS with PLANS plans not due;
// 2. the time from a plan's due moment to its first backup-log line (the unchanged program).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup/plans/bkup_plan.h"
#include "backup/store/dm_localdb.h"

using namespace lanqi;
namespace fs = std::filesystem;

namespace {

pid_t StartDaemon() {
  const pid_t pid = fork();
  if (pid == 0) {
    char program[] = DESKGUARD_PROGRAM;
    char* arguments[] = {program, nullptr};
    execv(program, arguments);
    _exit(127);
  }
  return pid;
}

void StopDaemon(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// User and system CPU seconds of a process.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

void SavePlans(TdmLocalDB& localDB, int count, double timeOfDay, const fs::path& folder) {
  TBkupPlans plans(localDB, false);
  for (int i = 0; i < count; ++i) {
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "user" + std::to_string(i);
    plan->BkupPath = (folder / plan->UserName).string();
    plan->BkupTime = timeOfDay;
    localDB.SaveBkupResult(plan->UserName, localDB.Now(), erSucceeded);
    plans.Add(std::move(plan));
  }
  plans.Save();
}

}  // namespace

int main(int argc, char** argv) {
  const int planCount = argc > 1 ? std::atoi(argv[1]) : 20;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const fs::path home = fs::temp_directory_path() / "lanqi-daemon-bench";
  fs::remove_all(home);
  fs::create_directories(home / "runtime");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  TdmLocalDB localDB;

  // At rest: every plan ran today and is due again tomorrow, at a time far from now.
  const double now = localDB.Now();
  SavePlans(localDB, planCount, std::fmod(now - std::floor(now) + 0.5, 1.0), home);
  const pid_t idle = StartDaemon();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpuBefore = CpuSeconds(idle);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  std::printf("DeskGuard64 at rest with %d plans for %d s: CPU %.3f s, resident %.1f MiB (peak %.1f MiB)\n",
              planCount, idleSeconds, CpuSeconds(idle) - cpuBefore, StatusKiB(idle, "VmRSS:") / 1024.0,
              StatusKiB(idle, "VmHWM:") / 1024.0);
  StopDaemon(idle);

  // At work: one plan due a few seconds from now; its first line shows when the daemon began.
  localDB.DeleteBkupLogFile();
  const double due = localDB.Now() + 5.0 / 86400;
  SavePlans(localDB, 1, due - std::floor(due), home);
  localDB.SaveBkupResult("user0", due - 0.5, erSucceeded);  // last ran half a day ago
  const pid_t working = StartDaemon();
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    localDB.ReadBkupLogLines(lines);
    if (lines.size() >= 2) break;
  }
  StopDaemon(working);
  for (const auto& line : lines)
    if (line.find("user0>") != std::string::npos) {
      const int second = std::stoi(line.substr(17, 2)), millisecond = std::stoi(line.substr(20, 3));
      const double dueSecond = std::fmod((due - std::floor(due)) * 86400, 60.0);
      double delay = second + millisecond / 1000.0 - dueSecond;
      if (delay < -30) delay += 60;
      std::printf("From a plan's due moment to its first log line: %.3f s\n", delay);
      break;
    }
  fs::remove_all(home);
  return 0;
}
