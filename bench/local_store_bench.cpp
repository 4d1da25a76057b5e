// Appending to a full backup log: 31 days × 300 lines a day, then timed appends.
//   local_store_bench [LINES-PER-DAY] [APPENDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_files.h"
#include "backup/store/dm_localdb.h"

using namespace lanqi;

int main(int argc, char** argv) {
  const int linesPerDay = argc > 1 ? std::atoi(argv[1]) : 300;
  const int appends = argc > 2 ? std::atoi(argv[2]) : 50;
  const auto home = std::filesystem::temp_directory_path() / "lanqi-local-store-bench";
  // Clears what an interrupted run may have left, so the log starts from a known state.
  std::filesystem::remove_all(home);
  // Set before localDB is constructed, so that the store finds its data folder under the temporary
  // home and not among the user's own files.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  TdmLocalDB localDB;
  const double now = localDB.Now();

  // A full log written in one go: the lines of the last 31 days.
  TMemTable log(localDB.mdsBkupLog.Table.Fields());
  for (int day = 31; day > 0; --day)
    for (int line = 0; line < linesPerDay; ++line) {
      const std::size_t record = log.AppendRecord();
      log.SetDateTime(record, 0, now - day + static_cast<double>(line) / linesPerDay);
      log.SetText(record, 1, "张三");
      log.SetInteger(record, 2, llInfo);
      log.SetText(record, 3, "成功推送备份到服务器 " + std::to_string(line));
    }
  const std::string bytes = log.Serialize();
  TDataFile(localDB.mdsBkupLog.FileName, 0).Replace({bytes});
  std::printf("AddBkupLog on a log of 31 days x %d lines (%zu lines, %.1f MB)\n", linesPerDay, log.RecordCount(),
              static_cast<double>(std::filesystem::file_size(localDB.mdsBkupLog.FileName)) / 1e6);

  std::vector<double> times;
  // Each append is timed on its own, so that the slowest one shows up beside the median.
  for (int i = 0; i < appends; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    localDB.AddBkupLog("张三", llInfo, "bench line " + std::to_string(i));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  // The figures below read the sorted list by position and need at least one append; for 50
  // appends the median is the 26th value.
  std::sort(times.begin(), times.end());
  std::printf("  %d appends: median %.1f ms, fastest %.1f ms, slowest %.1f ms per append\n", appends,
              times[times.size() / 2], times.front(), times.back());
  std::printf("  file size afterwards: %.1f MB\n",
              static_cast<double>(std::filesystem::file_size(localDB.mdsBkupLog.FileName)) / 1e6);
  std::filesystem::remove_all(home);
  return 0;
}
