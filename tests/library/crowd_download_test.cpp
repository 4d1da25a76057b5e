// Monday morning's login script: thirty desktops run lanqi-ops --library-download for the same
// installer in the same second, against a library server with room for five more connections.
// Each download waits its turn and arrives whole; none fails for the crowd.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "backup/protocol/shell_quote.h"
#include "library/software_rec.h"
#include "platform/folders.h"
#include "tests/support/library_fixture.h"
#include "tests/support/recording_receiver.h"
#include "tests/support/shell_output.h"
#include "tests/support/user_profile.h"
#include "tests/support/wait_until.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::TTestAccount;

// Gives each test its own MariaDB server, lowers its connection limit and occupies the places with
// held connections, so that clients meet a full server on purpose. SetUp starts the server and
// reads its settings, from which the connection parameters and configuration files are made.
// Whatever needs a connection for preparation has to finish before the places are filled. One test
// then lets separate processes compete for the few free places; the other watches a single client
// retry until a held connection is released.
constexpr int Desktops = 30;
// The server's "Too many connections" answer, the one refusal that filling the server expects.
constexpr unsigned ER_CON_COUNT_ERROR = 1040;

class LibraryCrowdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script's own output is dropped and the echo runs only if it succeeded, so the text
    // stands for its exit code.
    const std::string started =
        test::ShellOutput(Script() + " start " + ShellQuote(ServerFolder().string()) + " >/dev/null && echo started");
    ASSERT_EQ(started, "started\n") << started;
    std::ifstream lines(ServerFolder() / "connection.env");
    // Splits at the first equals sign, so a value may contain more of them; lines without one are
    // skipped.
    for (std::string line; std::getline(lines, line);)
      if (const auto eq = line.find('='); eq != std::string::npos) Settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so a half-started server is
  // stopped too.
  void TearDown() override { test::ShellOutput(Script() + " stop " + ShellQuote(ServerFolder().string())); }

  static std::string Script() { return std::string(LANQI_SOURCE_DIR) + "/scripts/private-mariadb"; }
  fs::path ServerFolder() const { return Folder.Path() / "server"; }
  TDBParams Params(TTestAccount account) const {
    return test::DBParamsFrom([this](const std::string& name) { return Settings.at(name); }, account);
  }
  // The rest of the office holding every connection of the server's smallest limit but free.
  std::vector<std::unique_ptr<TDBConnection>> FillServerBut(std::size_t free) {
    {
      // The inner block closes this connection before the filling starts; left open, it would hold
      // a place that is not counted.
      TDBConnection setup;
      setup.SetParams(Params(TTestAccount::Setup));
      setup.Open();
      setup.Execute("SET GLOBAL max_connections = 10");
    }
    std::vector<std::unique_ptr<TDBConnection>> held;
    // Twice: the server lets a closed session's place go a moment after the close.
    for (int round = 0; round < 2 && held.size() <= 11; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300 * round));
      // Goes on until a refusal, or until a twelfth connection shows that the limit is not in
      // force, which the check below reports.
      while (held.size() <= 11) {
        auto connection = DesktopConnection();
        if (!connection) break;
        held.push_back(std::move(connection));
      }
    }
    EXPECT_LE(held.size(), 11u) << "the server took more than its limit";
    EXPECT_GE(held.size(), free);
    // Destroying the last connections frees their places: with 10 held and 5 to be free, 5 remain.
    // The min keeps the unsigned subtraction from wrapping when fewer are held than should be
    // freed.
    held.resize(held.size() - std::min(free, held.size()));
    return held;
  }
  // A desktop's connection, or nothing once the server has no room for one more.
  std::unique_ptr<TDBConnection> DesktopConnection() const {
    auto connection = std::make_unique<TDBConnection>();
    connection->SetParams(Params(TTestAccount::Desktop));
    try {
      connection->Open();
    } catch (const EDBError& error) {
      // Another error fails the test but still returns nothing, so the filling loop ends instead
      // of trying forever.
      EXPECT_EQ(error.Code(), ER_CON_COUNT_ERROR) << error.what();
      return nullptr;
    }
    return connection;
  }

  test::TTempFolder Folder;
  std::map<std::string, std::string> Settings;
  test::TScriptedUserPort Port;
};

TEST_F(LibraryCrowdTest, ThirtyDownloadsAtOnceThroughFiveFreeConnectionsAllArriveWhole) {
  const test::TUserProfile profile(Folder.Path() / "desk");
  const fs::path installer = Folder.Path() / "setup.exe";
  // 3145739 bytes, deliberately not a whole number of MiB, filled with a varying pattern so that
  // lost or misplaced parts change the comparison.
  std::string bytes(3 * 1048576 + 11, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
  test::WriteFileBytes(installer, bytes);
  TDBConnection setup;
  setup.SetParams(Params(TTestAccount::Setup));
  setup.Open();
  TSoftwareRec record;
  record.sw_name = "办公套件";
  record.SetVersion(1, 0, 0);
  record.target_platform = "Win64";
  record.file_name = "setup.exe";
  record.local_file = installer.string();
  record.Save(setup, Port);
  // Closed before the server is filled, or it would take one of the scarce places during the
  // downloads.
  setup.Close();
  ForceDirectories(GetAppFolder());
  test::WriteConfig(AppConfigFileName(), Params(TTestAccount::Desktop));
  // The connections stay open as long as this vector holds them, so it must live until the
  // downloads have ended.
  auto held = FillServerBut(5);

  const fs::path out = Folder.Path() / "out";
  fs::create_directories(out);
  // Each download runs in a background subshell with its own output, error and exit code files;
  // the final wait returns once all have ended, so the files are complete when read below.
  test::ShellOutput("cd " + ShellQuote(out.string()) + " && for k in $(seq 1 " + std::to_string(Desktops) +
                    "); do (" + ShellQuote(LANQI_OPS_PROGRAM) +
                    " --library-download 办公套件 --platform Win64 --to \"$k.exe\" >\"$k.out\" 2>\"$k.err\"; "
                    "echo $? >\"$k.rc\") & done; wait");
  held.clear();

  int waited = 0;
  const std::string busy = "数据库服务器127.0.0.1:" + Settings.at("LANQI_DB_PORT") + "正忙（错误1040：";
  for (int k = 1; k <= Desktops; ++k) {
    const std::string name = std::to_string(k);
    const std::string said = test::ReadFileBytes(out / (name + ".err"));
    EXPECT_EQ(test::ReadFileBytes(out / (name + ".rc")), "0\n") << said;
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(test::ReadFileBytes(out / (name + ".exe")) == bytes) << name << " did not arrive whole\n" << said;
    // Counts a download once, however many times it reported the server busy.
    if (said.find(busy) != std::string::npos) ++waited;
  }
  std::cout << waited << " of " << Desktops << " downloads waited for a free connection\n";
  EXPECT_GT(waited, 0) << "the crowd never met a full server: the test shows nothing";
}

TEST_F(LibraryCrowdTest, AWindowWaitsForAFullServerSayingSoAndConnectsOnceThereIsRoom) {
  test::WriteConfig(Folder.Path() / "desk.cfg", Params(TTestAccount::Desktop));
  const TAppConfig config((Folder.Path() / "desk.cfg").string(), false);
  auto held = FillServerBut(0);
  TfmDM dm(config);
  dm.LoadClientLibrary();
  test::TRecordingReceiver receiver;
  dm.StartConnect(&receiver);
  // Two retry messages show that the client keeps trying, not just that its first attempt was
  // refused.
  const auto waited = [&] {
    const auto received = receiver.Received();
    return std::count(received.begin(), received.end(), WM_DB_CONNECT_RETRY) >= 2;
  };
  ASSERT_TRUE(test::WaitUntil(waited, 30));
  EXPECT_NE(dm.LastConnectFailure().find("正忙（错误1040：Too many connections），"), std::string::npos)
      << dm.LastConnectFailure();
  // Frees exactly one place, enough for the waiting client; until here each attempt met a full
  // server.
  held.pop_back();
  dm.WaitConnect({});
  EXPECT_TRUE(dm.AppDB.Connected());
  // Only the first and last messages are fixed, because the number of retries between them depends
  // on timing.
  EXPECT_EQ(receiver.Received().front(), WM_DB_CONNECTING);
  EXPECT_EQ(receiver.Received().back(), WM_DB_CONNECTED);
  EXPECT_EQ(dm.LastConnectFailure(), "") << "no wait is left to show once connected";
}

}  // namespace
}  // namespace lanqi
