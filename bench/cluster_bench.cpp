// The library on the private three-node cluster of scripts/bench: a large file uploaded through
// the software record by way of the first node while the nodes' memory is watched, then
// downloaded through the last node alone and compared.
//   cluster_bench CLUSTER-FOLDER [FILE-MiB]   (2048)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/console_port.h"
#include "core/text_utils.h"
#include "library/software_rec.h"

using namespace lanqi;
using namespace lanqi::bench;
namespace fs = std::filesystem;

namespace {

// Reads KEY=VALUE lines as plain text, without handling quotes. A repeated key keeps its last
// value, and a file that can't be opened gives an empty map.
std::map<std::string, std::string> ReadSettings(const fs::path& file) {
  std::map<std::string, std::string> settings;
  std::ifstream lines(file);
  // Only the first equals sign splits, so a value may contain more of them: "A=b=c" gives "b=c"
  // for A. Lines without one are skipped.
  for (std::string line; std::getline(lines, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 1);
  return settings;
}

// Returns the text of the process number, ready for a /proc path. It is empty when the pid file
// can't be read, and StatusKiB then gives -1.
std::string NodeProcess(const fs::path& folder, std::size_t node) {
  std::ifstream pid(folder / ("node" + std::to_string(node)) / "mariadbd.pid");
  std::string number;
  pid >> number;
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cluster_bench CLUSTER-FOLDER [FILE-MiB]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const std::size_t mib = argc > 2 ? std::stoul(argv[2]) : 2048;
  auto settings = ReadSettings(folder / "connection.env");
  // The host setting lists the nodes separated by commas. Its order must follow the folders node1,
  // node2 and so on, since servers[node - 1] is printed beside the figures of that node's process.
  const std::vector<std::string> servers = SplitNonEmpty(settings["LANQI_DB_HOST"], ',');
  // A missing key reads as an empty string; for the port, std::stoi then throws before a
  // connection is tried.
  const TDBParams params{settings["LANQI_DB_HOST"], static_cast<std::uint16_t>(std::stoi(settings["LANQI_DB_PORT"])),
                         settings["LANQI_DB_NAME"], settings["LANQI_DB_USER"], settings["LANQI_DB_PASSWORD"]};
  TDBConnection connection;
  connection.SetParams(params);
  connection.Open();
  // Deletes every row of the table, here and again at the end, so the cluster must hold nothing
  // worth keeping.
  connection.Execute("delete from software_title");

  const fs::path source = fs::temp_directory_path() / "cluster-bench-source.bin";
  const fs::path target = fs::temp_directory_path() / "cluster-bench-target.bin";
  MakeFile(source, mib);
  std::vector<long> startKiB;
  // Resets each node's peak just before the upload, so that starting the cluster and emptying the
  // table don't count towards it.
  for (std::size_t node = 1; node <= servers.size(); ++node) {
    ResetPeakMemory(NodeProcess(folder, node));
    startKiB.push_back(StatusKiB(NodeProcess(folder, node), "VmRSS:"));
  }
  TConsolePort port(std::cerr);
  TSoftwareRec record;
  record.sw_name = "cluster-bench";
  record.SetVersion(1, 0, 0);
  record.target_platform = "Win64";
  record.file_name = "bench.bin";
  record.local_file = source.string();
  const TPhase upload = Measure([&] { record.Save(connection, port); });
  std::printf("Upload of a %zu MiB file through a %zu-node cluster (by way of %s): %.1f MB/s, client peak memory +%.1f MiB\n",
              mib, servers.size(), connection.ServerText().c_str(), MBps(mib, upload.Seconds),
              static_cast<double>(upload.PeakAboveStartKiB) / 1024);
  // The peaks are read before the download starts, as its memory would otherwise be counted as the
  // upload's.
  for (std::size_t node = 1; node <= servers.size(); ++node) {
    const std::string process = NodeProcess(folder, node);
    std::printf("  node %zu (%s): resident %.1f MiB before, peak %.1f MiB during the upload\n", node,
                servers[node - 1].c_str(), static_cast<double>(startKiB[node - 1]) / 1024,
                static_cast<double>(StatusKiB(process, "VmHWM:")) / 1024);
  }

  TDBConnection last;
  TDBParams lastParams = params;
  // The copy keeps port, database and login but names a single host, so the download can't fall
  // back on another node.
  lastParams.Server = servers.back();
  last.SetParams(lastParams);
  last.Open();
  // The record just saved is used again, now pointing to the target file, so that the source
  // remains for the comparison.
  record.local_file = target.string();
  const TPhase download = Measure([&] { record.DownloadFile(last, port); });
  // A difference shows only as NO in this line; the exit status stays 0.
  std::printf("Download through %s alone: %.1f MB/s; the file equals the source byte for byte: %s\n",
              last.ServerText().c_str(), MBps(mib, download.Seconds), SameBytes(source, target) ? "yes" : "NO");
  connection.Execute("delete from software_title");
  fs::remove(source);
  fs::remove(target);
  return 0;
}
