/*
 * Reads the cluster's settings file once and controls the nodes from it. The server list under
 * LANQI_DB_HOST gives both the number of nodes and their order. Kill signals one node's process
 * directly, while BringBack and AllUp run the script on the whole cluster folder.
 */
#include "tests/support/private_cluster.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/text_utils.h"
#include "tests/support/env_guard.h"

namespace lanqi::test {

namespace {

std::string Script() { return std::string(LANQI_SOURCE_DIR) + "/scripts/private-mariadb"; }

// A killed server is gone once its process is, or is a zombie nobody has reaped yet.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The process name in parentheses may hold a ')' itself, so the state letter is looked for after
  // the last one.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

TPrivateCluster::TPrivateCluster() : FFolder(RequiredEnv("LANQI_CLUSTER_FOLDER")) {
  std::ifstream settings(FFolder / "connection.env");
  // Splits at the first '=', so a value may contain more of them; lines without one are skipped.
  for (std::string line; std::getline(settings, line);)
    if (const auto eq = line.find('='); eq != std::string::npos) FSettings[line.substr(0, eq)] = line.substr(eq + 1);
  FNodes = static_cast<int>(SplitNonEmpty(AllServers(), ',').size());
}

// Nodes count from 1 and the list from 0; a number outside the cluster, 0 included, makes at
// throw.
std::string TPrivateCluster::Server(int node) const { return SplitNonEmpty(AllServers(), ',').at(static_cast<std::size_t>(node - 1)); }

const std::string& TPrivateCluster::AllServers() const { return FSettings.at("LANQI_DB_HOST"); }

// DBParamsFrom fills Server with all nodes first, then servers replaces it. A setting missing from
// the file throws.
TDBParams TPrivateCluster::Params(const std::string& servers, TTestAccount account) const {
  TDBParams params = DBParamsFrom([this](const std::string& name) { return FSettings.at(name); }, account);
  params.Server = servers;
  return params;
}

// Covers the Setup and Technician accounts; the names of the Desktop account are not passed on.
std::string TPrivateCluster::HelperEnv(const std::string& servers) const {
  std::string assignments = "LANQI_DB_HOST='" + servers + "'";
  for (const char* name : {"LANQI_DB_PORT", "LANQI_DB_NAME", "LANQI_DB_USER", "LANQI_DB_PASSWORD",
                           "LANQI_DB_TECHNICIAN_USER", "LANQI_DB_TECHNICIAN_PASSWORD"})
    assignments += std::string(" ") + name + "='" + FSettings.at(name) + "'";
  return assignments;
}

void TPrivateCluster::Kill(int node) const {
  std::ifstream pidFile(FFolder / ("node" + std::to_string(node)) / "mariadbd.pid");
  pid_t pid = 0;
  // A failed assertion returns here, before any signal is sent with a pid of 0, which would reach
  // the test's own process group.
  ASSERT_TRUE(pidFile >> pid) << "node " << node << " has no process number";
  ASSERT_EQ(kill(pid, SIGKILL), 0) << "node " << node;
  while (!ProcessGone(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TPrivateCluster::BringBack() const {
  const std::string command = "'" + Script() + "' start '" + FFolder.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool TPrivateCluster::AllUp() const {
  const std::string command = "'" + Script() + "' status '" + FFolder.string() + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace lanqi::test
