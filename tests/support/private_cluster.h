// The private Galera cluster of the test command (scripts/private-mariadb start FOLDER --cluster
// 3, FOLDER in LANQI_CLUSTER_FOLDER): its nodes, settings naming any of them, and nodes killed
// and brought back as a power cut and an administrator would.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/app_cfg.h"
#include "tests/support/library_fixture.h"

namespace lanqi::test {

class TPrivateCluster {
 public:
  TPrivateCluster();

  int Nodes() const { return FNodes; }
  // Node n's server, "127.0.0.1:PORT" (nodes count from 1).
  std::string Server(int node) const;
  // Every node's server in node order, as APPDB.SERVER takes them.
  const std::string& AllServers() const;
  // Settings naming servers (a list) with an account of the cluster.
  TDBParams Params(const std::string& servers, TTestAccount account = TTestAccount::Setup) const;

  // Shell assignments that make a test helper's settings (TestDBParams) name servers.
  std::string HelperEnv(const std::string& servers) const;

  // Kills node n at once (SIGKILL) and waits until it is gone.
  void Kill(int node) const;
  // Starts what is down again and waits until every node has caught up.
  void BringBack() const;
  // Every node answers.
  bool AllUp() const;

 private:
  std::filesystem::path FFolder;
  std::map<std::string, std::string> FSettings;
  int FNodes = 0;
};

}  // namespace lanqi::test
