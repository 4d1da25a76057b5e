// What the library's benchmarks share: settings from scripts/bench, measured phases, test files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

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

// A file of mib MiB of random bytes.
void MakeFile(const std::filesystem::path& path, std::size_t mib);
// Whether two files hold the same bytes.
bool SameBytes(const std::filesystem::path& first, const std::filesystem::path& second);
double MBps(std::size_t mib, double seconds);

}  // namespace lanqi::bench
