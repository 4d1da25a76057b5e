// The library on a three-node Galera cluster: saves at once through different nodes, and
// transfers whose node is killed under them, driven through lanqi-ops --library-*.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <sstream>

#include "library/db_query.h"
#include "library_cli/library_command.h"
#include "tests/support/commit_answer_cut.h"
#include "tests/support/library_fixture.h"
#include "tests/support/line_stream.h"
#include "tests/support/private_cluster.h"
#include "tests/support/run_together.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::TTestAccount;

constexpr std::size_t MiB = 1048576;

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cluster.AllUp()) Cluster.BringBack();
    for (int node = 1; node <= Cluster.Nodes(); ++node) {
      Nodes.push_back(std::make_unique<TDBConnection>());
      Nodes.back()->SetParams(Cluster.Params(Cluster.Server(node)));
      Nodes.back()->Open();
    }
    Node(1).Execute("delete from software_title");
  }
  void TearDown() override {
    Nodes.clear();
    if (Killed) Cluster.BringBack();
  }

  TDBConnection& Node(int node) { return *Nodes.at(static_cast<std::size_t>(node - 1)); }
  // The first column of the first row of sql, read through node.
  std::string Scalar(int node, const std::string& sql) {
    TDBQuery query(Node(node));
    query.SetSQL(sql);
    query.Open();
    return query.Eof() ? std::string("<no row>") : query.Field(0).AsString();
  }
  // A status variable of node (SHOW STATUS, which a node cut off from the cluster still answers).
  std::string Status(int node, const std::string& name) {
    TDBQuery query(Node(node));
    query.SetSQL("show status like '" + name + "'");
    query.Open();
    return query.Eof() ? std::string("<no row>") : query.Field(1).AsString();
  }
  void Kill(int node) {
    Killed = true;
    Cluster.Kill(node);
  }

  // lanqi-ops with a configuration naming servers and a technician's account: its exit code
  // and error output; onLine sees each line of that as it comes.
  std::pair<int, std::string> Command(const std::vector<std::string>& args, const std::string& servers,
                                      const std::function<void(const std::string&)>& onLine = {}) {
    const fs::path file = Folder / "cluster.cfg";
    test::WriteConfig(file, Cluster.Params(servers, TTestAccount::Technician));
    const TAppConfig config(file.string(), false);
    std::ostringstream out;
    std::string lines;
    test::TLineStream err([&](const std::string& line) {
      lines += line + "\n";
      if (onLine) onLine(line);
    });
    return {RunLibraryCommand(args, config, out, err), lines};
  }
  std::pair<int, std::string> Upload(const fs::path& file, const std::string& name, const std::string& servers,
                                     const std::function<void(const std::string&)>& onLine = {}) {
    return Command({"--library-upload", file.string(), "--name", name, "--version", "1.0.0", "--platform", "Win64"}, servers,
                   onLine);
  }
  std::pair<int, std::string> Download(const std::string& name, const fs::path& to, const std::string& servers,
                                       const std::function<void(const std::string&)>& onLine = {}) {
    return Command({"--library-download", name, "--platform", "Win64", "--to", to.string()}, servers, onLine);
  }
  fs::path MakeFile(const std::string& name, std::size_t size, unsigned seed) {
    const fs::path file = Folder / name;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed * 40503u) >> 13);
    test::WriteFileBytes(file, bytes);
    return file;
  }

  // Through node: one entry of the name, whose digest is the file's, whose bytes download
  // through that node alone to the same file, with a row in the record for each save.
  void ExpectStoredOnce(int node, const std::string& name, const fs::path& file, std::size_t saves = 1) {
    SCOPED_TRACE("node " + std::to_string(node) + ", " + name);
    const std::string quoted = "'" + name + "'";
    EXPECT_EQ(Scalar(node, "select count(*) from software_title where sw_name=" + quoted), "1");
    EXPECT_EQ(Scalar(node, "select d.sha256 from software_title t join software_file_digest d using (sw_id) where t.sw_name=" + quoted),
              test::Sha256OfFile(file));
    EXPECT_EQ(Scalar(node, "select count(*) from software_audit a join software_title t using (sw_id) where t.sw_name=" + quoted),
              std::to_string(saves));
    const fs::path copy = Folder / ("copy-" + std::to_string(node));
    EXPECT_EQ(Download(name, copy, Cluster.Server(node)).first, LibraryCommandDone);
    EXPECT_EQ(test::Sha256OfFile(copy), test::Sha256OfFile(file));
  }

  test::TPrivateCluster Cluster;
  test::TTempFolder Folder;
  std::vector<std::unique_ptr<TDBConnection>> Nodes;
  bool Killed = false;
};

// Twelve saves at once, four through each node.
TEST_F(ClusterTest, SavesAtOnceThroughThreeNodes) {
  constexpr int saves = 12;
  struct TRow {
    const char* What;
    std::function<std::string(int save)> Name;
  };
  for (const TRow& row : {TRow{"one new key through every node", [](int) { return std::string("同一软件"); }},
                          TRow{"different entries through different nodes", [](int save) { return "各自" + std::to_string(save); }}}) {
    SCOPED_TRACE(row.What);
    Node(1).Execute("delete from software_title");
    std::vector<fs::path> files;
    std::vector<std::string> commands;
    std::set<std::string> names;
    for (int save = 1; save <= saves; ++save) {
      files.push_back(MakeFile("save" + std::to_string(save) + ".bin", 2 * MiB + static_cast<std::size_t>(save), save));
      names.insert(row.Name(save));
      commands.push_back(Cluster.HelperEnv(Cluster.Server(save % 3 + 1)) + " " + LIBRARY_SAVE_HELPER + " go save '" +
                         row.Name(save) + "' 4295098368 Win64 '" + files.back().string() + "' tag" + std::to_string(save));
    }
    EXPECT_EQ(test::RunTogether(Folder.Path(), commands), std::vector<std::string>(saves, "stored"));
    for (int node = 1; node <= 3; ++node) {
      SCOPED_TRACE("through node " + std::to_string(node));
      for (const std::string& name : names) {
        // The entry's file and tag come from the same save.
        const std::string tag = Scalar(node, "select group_concat(g.tag) from software_tag g join software_title t using (sw_id) "
                                              "where t.sw_name='" + name + "'");
        ASSERT_EQ(tag.rfind("tag", 0), 0u) << tag;
        ExpectStoredOnce(node, name, files.at(static_cast<std::size_t>(std::stoi(tag.substr(3)) - 1)),
                         static_cast<std::size_t>(saves / names.size()));
      }
    }
  }
}

TEST_F(ClusterTest, AnUploadWhoseNodeIsKilledFinishesOnAnotherNodeOnce) {
  // No write set of the cluster may hold the file whole: it goes to the nodes part by part.
  for (int node = 1; node <= 3; ++node) Node(node).Execute("set global wsrep_max_ws_size=" + std::to_string(16 * MiB));
  const fs::path file = MakeFile("big.bin", 64 * MiB + 5, 7);
  bool killed = false;
  const auto [code, lines] = Upload(file, "大软件", Cluster.AllServers(), [&](const std::string& line) {
    if (killed || line.find("20%") == std::string::npos) return;
    killed = true;
    Kill(1);
  });
  for (int node = 2; node <= 3; ++node) Node(node).Execute("set global wsrep_max_ws_size=default");
  EXPECT_EQ(code, LibraryCommandDone) << lines;
  EXPECT_TRUE(killed) << lines;
  for (int node = 2; node <= 3; ++node) ExpectStoredOnce(node, "大软件", file);
}

TEST_F(ClusterTest, ADownloadWhoseNodeIsKilledGoesOnThroughAnotherNode) {
  // Large enough that a cut near its start cannot be bridged by the network buffers.
  const fs::path file = MakeFile("big.bin", 80 * MiB + 3, 9);
  ASSERT_EQ(Upload(file, "大软件", Cluster.Server(2)).first, LibraryCommandDone);
  const fs::path copy = Folder / "copy.bin";
  bool killed = false;
  const auto [code, lines] = Download("大软件", copy, Cluster.AllServers(), [&](const std::string& line) {
    if (killed || line.find('%') == std::string::npos) return;
    killed = true;
    Kill(1);
  });
  EXPECT_EQ(code, LibraryCommandDone) << lines;
  EXPECT_TRUE(killed) << lines;
  EXPECT_EQ(test::Sha256OfFile(copy), test::Sha256OfFile(file));
}

TEST_F(ClusterTest, ASaveWhoseCommitWasStoredButNotAnsweredIsNotStoredAgain) {
  const std::string node1 = Cluster.Server(1);
  test::TCommitAnswerCut cut("127.0.0.1", static_cast<std::uint16_t>(std::stoi(node1.substr(node1.find(':') + 1))));
  const fs::path file = MakeFile("tool.bin", 3 * MiB + 1, 3);
  const auto [code, lines] = Upload(file, "回答丢失的软件", cut.Server() + "," + Cluster.Server(2));
  EXPECT_EQ(code, LibraryCommandDone) << lines;
  EXPECT_TRUE(cut.Cut());
  for (int node = 1; node <= 3; ++node) ExpectStoredOnce(node, "回答丢失的软件", file);
}

TEST_F(ClusterTest, TheFirstServerCutOffThenDownThenAllDown) {
  const auto secondIsUsed = [&](const char* what) {
    SCOPED_TRACE(what);
    TDBConnection connection;
    connection.SetParams(Cluster.Params(Cluster.AllServers(), TTestAccount::Desktop));
    connection.Open();
    EXPECT_EQ(connection.ServerText(), Cluster.Server(2));
    EXPECT_EQ(Command({"--library-list"}, Cluster.AllServers()).first, LibraryCommandDone);
  };
  // Cut off from the others, the first node still takes connections but refuses every statement.
  Killed = true;
  Node(1).Execute("set global wsrep_provider_options='gmcast.isolate=1'");
  for (int i = 0; i < 600 && Status(1, "wsrep_ready") != "OFF"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(Status(1, "wsrep_ready"), "OFF");
  secondIsUsed("the first node outside the cluster's majority");
  Kill(1);
  secondIsUsed("the first node down");

  Kill(2);
  Kill(3);
  const auto [code, lines] = Command({"--library-list"}, Cluster.AllServers());
  EXPECT_EQ(code, LibraryCommandFailed);
  for (int node = 1; node <= 3; ++node) EXPECT_NE(lines.find(Cluster.Server(node) + "："), std::string::npos) << lines;
}

}  // namespace
}  // namespace lanqi
