// What the library's benchmarks share: settings from scripts/bench, measured phases, a user
// who answers nothing, test files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/user_port.h"

namespace lanqi::bench {

// The value of a variable scripts/bench sets; the benchmark stops without it.
std::string Env(const char* name);

// Resident memory of a process in KiB ("VmRSS:", or "VmHWM:" for the peak since the last
// ResetPeakMemory); "self" for this one.
long StatusKiB(const std::string& process, const char* key);
void ResetPeakMemory(const std::string& process);

struct TPhase {
  double Seconds;
  long PeakAboveStartKiB;  // this process's
};
TPhase Measure(const std::function<void()>& work);

class TSilentPort : public TUserPort {
 public:
  TMsgResult MessageBox(const TMessageRequest& request) override;
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectItem(const std::string&, const std::string&, const std::vector<std::string>&, int&) override { return false; }
  bool SelectOpenFile(const std::string&, const std::vector<TFileFilter>&, std::string&) override { return false; }
  bool SelectSaveFile(const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, std::string&) override { return false; }
  void LogLine(TLogLevel, const std::string&) override {}
};

// A file of mib MiB of random bytes.
void MakeFile(const std::filesystem::path& path, std::size_t mib);
// Whether two files hold the same bytes.
bool SameBytes(const std::filesystem::path& first, const std::filesystem::path& second);
double MBps(std::size_t mib, double seconds);

}  // namespace lanqi::bench
