/*
 * Measures time and memory through Linux's /proc and makes and compares large files for the
 * benchmarks. Measure joins the pieces: it resets the peak, notes the resident size, runs the work
 * and reads the peak again.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "library/file_parts.h"

namespace lanqi::bench {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) {
    std::fprintf(stderr, "%s is not set: run this through scripts/bench\n", name);
    std::exit(2);
  }
  return value;
}

// The number after the key is parsed by std::stol, which skips the blanks before it and stops at
// the unit. Gives -1 when the process or the key isn't found.
long StatusKiB(const std::string& process, const char* key) {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size.
void ResetPeakMemory(const std::string& process) { std::ofstream("/proc/" + process + "/clear_refs") << "5"; }

TPhase Measure(const std::function<void()>& work) {
  ResetPeakMemory("self");
  const long start = StatusKiB("self", "VmRSS:");
  const auto begin = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return {seconds, StatusKiB("self", "VmHWM:") - start};
}

// The fixed seed gives the same bytes on every run. Each round writes one part, so the size is
// right only while FilePartSize is one MiB.
void MakeFile(const fs::path& path, std::size_t mib) {
  std::ofstream file(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(FilePartSize / 8);
  for (std::size_t i = 0; i < mib; ++i) {
    for (auto& word : chunk) word = random();
    file.write(reinterpret_cast<const char*>(chunk.data()), FilePartSize);
  }
}

// The short last read is still compared before the loop ends. A file that can't be opened never
// reaches its end, which gives false.
bool SameBytes(const fs::path& first, const fs::path& second) {
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  std::vector<char> bufferA(FilePartSize), bufferB(FilePartSize);
  while (a && b) {
    a.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
    b.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
    if (a.gcount() != b.gcount() || !std::equal(bufferA.begin(), bufferA.begin() + a.gcount(), bufferB.begin())) return false;
  }
  return a.eof() && b.eof();
}

// Converts MiB to decimal megabytes: 2048 MiB in 20 seconds are 2147.5 MB, or 107.4 MB/s.
double MBps(std::size_t mib, double seconds) { return static_cast<double>(mib) * 1.048576 / seconds; }

}  // namespace lanqi::bench
