#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "library/db_error.h"
#include "library/db_query.h"
#include "tests/support/library_fixture.h"
#include "tests/support/recording_receiver.h"
#include "tests/support/silent_listener.h"

namespace lanqi {
namespace {

using test::LibraryTest;

using test::TRecordingReceiver;

class DMConnectionTest : public LibraryTest {
 protected:
  // A module whose configuration has these lines instead of the test server's.
  std::unique_ptr<TfmDM> ModuleWithConfig(const std::string& lines) {
    test::WriteFileBytes(Folder / "other.cfg", lines);
    OtherConfig = std::make_unique<TAppConfig>((Folder / "other.cfg").string(), false);
    auto module = std::make_unique<TfmDM>(*OtherConfig);
    module->LoadClientLibrary();
    return module;
  }

  std::string SelectOne(TDBConnection& connection) {
    auto query = NewQuery(connection);
    query->SetSQL("select 'ok'");
    OpenQuery(*query);
    return query->Field(0).AsString();
  }

  std::unique_ptr<TAppConfig> OtherConfig;
};

TEST_F(DMConnectionTest, WorkerReportsInOrderAndWaitConnectKeepsEventsFlowing) {
  TRecordingReceiver receiver;
  int pendingEventRounds = 0;
  DM->StartConnect(&receiver);
  DM->WaitConnect([&] { ++pendingEventRounds; });
  EXPECT_EQ(receiver.Received(), (std::vector<TDBNotification>{WM_DB_CONNECTING, WM_DB_CONNECTED}));
  EXPECT_TRUE(DM->AppDB.Connected());
  EXPECT_EQ(SelectOne(DM->AppDB), "ok");
  DM->WaitConnect({});  // the worker has ended: returns at once

  // Connecting again closes the open connection first; the window hears it.
  DM->StartConnect(&receiver);
  DM->WaitConnect({});
  EXPECT_EQ(receiver.Received(), (std::vector<TDBNotification>{WM_DB_CONNECTING, WM_DB_CONNECTED, WM_DB_DISCONNECTED,
                                                               WM_DB_CONNECTING, WM_DB_CONNECTED}));
  // A second StartConnect right after the first abandons it: only the last attempt reaches AppDB.
  DM->StartConnect(&receiver);
  DM->StartConnect(&receiver);
  DM->WaitConnect({});
  EXPECT_EQ(receiver.Received().back(), WM_DB_CONNECTED);
  DM->DetachNotifyReceiver(&receiver);
  CloseConnection(DM->AppDB);
  EXPECT_EQ(receiver.Received().back(), WM_DB_CONNECTED) << "a detached window hears nothing more";
}

TEST_F(DMConnectionTest, WaitConnectWaitsForTheAttemptItWasCalledFor) {
  auto first = std::make_unique<test::TSilentListener>();
  const test::TSilentListener second;
  auto module = ModuleWithConfig("APPDB.SERVER=127.0.0.1\nAPPDB.PORT=" + std::to_string(first->Port()) + "\n");
  TRecordingReceiver receiver;
  module->StartConnect(&receiver);
  // While it waits, the window's events start an attempt at a server that never answers, and the
  // first server goes away: the wait ends with the attempt it was called for.
  bool startedSecond = false;
  module->WaitConnect([&] {
    if (startedSecond) return;
    startedSecond = true;
    OtherConfig->SetValue("APPDB.PORT", std::to_string(second.Port()));
    module->StartConnect(&receiver);
    first.reset();
  });
  EXPECT_TRUE(startedSecond);
  EXPECT_EQ(module->LastConnectFailure(), "") << "the second attempt is still under way";
  module->AbandonConnect();
}

TEST_F(DMConnectionTest, FailedConnectsAreReportedWithoutHangingAndSayWhy) {
  const std::string port = std::to_string(test::TestDBParams().Port);
  // The password s3cr3t-pw must never show in the reason.
  const std::pair<std::string, std::string> cases[] = {
      {"APPDB.SERVER=127.0.0.1\nAPPDB.PORT=" + port + "\nAPPDB.USER=lanqi\nAPPDB.PASSWORD=czNjcjN0LXB3\n",
       "连接数据库服务器127.0.0.1:" + port + "失败：用户名或密码不对，服务器拒绝访问。服务器的说明：Access denied"},
      {"APPDB.SERVER=127.0.0.1\nAPPDB.PORT=1\n", "连接数据库服务器127.0.0.1:1失败：连接被拒绝（服务器没有运行，或者端口不对）。"},
      {"APPDB.SERVER=no-such-host.invalid\n", "连接数据库服务器no-such-host.invalid:3306失败：找不到这台服务器（主机名无法解析）。"},
  };
  for (const auto& [lines, reason] : cases) {
    auto module = ModuleWithConfig(lines);
    TRecordingReceiver receiver;
    auto started = std::chrono::steady_clock::now();
    module->StartConnect(&receiver);
    module->WaitConnect({});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << lines;
    EXPECT_EQ(receiver.Received(), (std::vector<TDBNotification>{WM_DB_CONNECTING, WM_DB_CONNECT_FAILED})) << lines;
    EXPECT_FALSE(module->AppDB.Connected());
    const std::string failure = module->LastConnectFailure();
    EXPECT_EQ(failure.rfind(reason, 0), 0u) << failure;
    EXPECT_EQ(failure.find("s3cr3t"), std::string::npos) << failure;
  }
}

// A cluster's nodes in the configuration: the first that answers takes the connection, a lost
// connection goes on with the next, and when none answers each one is named with its reason.
TEST_F(DMConnectionTest, SeveralServersTheFirstThatAnswersThenTheNext) {
  const std::string port = std::to_string(test::TestDBParams().Port);
  std::string lines = test::ReadFileBytes(Folder / "test.cfg");
  lines.replace(0, lines.find('\n'), "APPDB.SERVER=[::1]:1, 127.0.0.1:1,127.0.0.1:" + port + ",localhost:" + port);
  auto module = ModuleWithConfig(lines);
  TRecordingReceiver receiver;
  module->StartConnect(&receiver);
  module->WaitConnect({});
  ASSERT_TRUE(module->AppDB.Connected()) << module->LastConnectFailure();
  EXPECT_EQ(module->ConnectedServer(), "127.0.0.1:" + port);
  EXPECT_EQ(SelectOne(module->AppDB), "ok");

  // The node goes away: the next operation goes on with the next server of the list.
  test::KillSession(module->AppDB.ThreadId());
  EnsureConnected(module->AppDB);
  EXPECT_EQ(SelectOne(module->AppDB), "ok");
  EXPECT_EQ(module->ConnectedServer(), "localhost:" + port);

  // None answers: each is named.
  module = ModuleWithConfig("APPDB.SERVER=127.0.0.1:1,[::1]:2\n");
  module->StartConnect(&receiver);
  module->WaitConnect({});
  EXPECT_FALSE(module->AppDB.Connected());
  const std::string failure = module->LastConnectFailure();
  EXPECT_EQ(failure.rfind("连接数据库服务器失败，试过的服务器：\n127.0.0.1:1：连接被拒绝", 0), 0u) << failure;
  EXPECT_NE(failure.find("\n[::1]:2：连接被拒绝"), std::string::npos) << failure;

  // A server that answers with a refusal (a wrong password) is the answer: the next is not tried.
  module = ModuleWithConfig("APPDB.SERVER=127.0.0.1:" + port + ",localhost:" + port + "\nAPPDB.USER=lanqi\nAPPDB.PASSWORD=eA==\n");
  module->StartConnect(&receiver);
  module->WaitConnect({});
  EXPECT_EQ(module->LastConnectFailure().rfind("连接数据库服务器127.0.0.1:" + port + "失败：用户名或密码不对", 0), 0u)
      << module->LastConnectFailure();
}

TEST_F(DMConnectionTest, LocalhostMeansTheHostAndPortOverTcp) {
  std::string config = test::ReadFileBytes(Folder / "test.cfg");
  config.replace(0, config.find('\n'), "APPDB.SERVER=localhost");
  auto module = ModuleWithConfig(config);
  TRecordingReceiver receiver;
  module->StartConnect(&receiver);
  module->WaitConnect({});
  EXPECT_EQ(receiver.Received().back(), WM_DB_CONNECTED) << module->LastConnectFailure();
  EXPECT_EQ(SelectOne(module->AppDB), "ok");
}

TEST_F(DMConnectionTest, LostConnectionIsRecovered) {
  EnsureConnected(DM->AppDB);
  // A killed session: the ping of EnsureConnected reconnects.
  test::KillSession(DM->AppDB.ThreadId());
  EnsureConnected(DM->AppDB);
  EXPECT_EQ(SelectOne(DM->AppDB), "ok");

  // A killed session meets OpenQuery first: the query is repeated once on a new connection.
  test::KillSession(DM->AppDB.ThreadId());
  EXPECT_EQ(SelectOne(DM->AppDB), "ok");

  // BeginTrans on a killed session reopens and starts the transaction.
  test::KillSession(DM->AppDB.ThreadId());
  BeginTrans(DM->AppDB);
  EXPECT_TRUE(DM->AppDB.InTransaction());
  RollbackTrans(DM->AppDB);

  // CloseQuery and CloseConnection drop a lost connection quietly.
  auto query = NewQuery(DM->AppDB);
  query->SetSQL("select 1");
  OpenQuery(*query);
  test::KillSession(DM->AppDB.ThreadId());
  EXPECT_NO_THROW(CloseQuery(*query));
  EXPECT_NO_THROW(CloseConnection(DM->AppDB));
  EXPECT_FALSE(DM->AppDB.Connected());
}

TEST_F(DMConnectionTest, ServerRestartBetweenOperationsIsRecovered) {
  EnsureConnected(DM->AppDB);
  auto query = NewQuery(DM->AppDB);
  query->SetSQL("select :x");
  query->ParamByName("x").SetText("prepared before");
  OpenQuery(*query);
  Check.Close();
  test::RestartTestServer();
  EnsureConnected(DM->AppDB);
  // The statement prepared on the old session is prepared anew on the new one.
  OpenQuery(*query);
  EXPECT_EQ(query->Field(0).AsString(), "prepared before");
}

TEST_F(DMConnectionTest, OtherErrorsGoToTheCaller) {
  EnsureConnected(DM->AppDB);
  auto query = NewQuery(DM->AppDB);
  query->SetSQL("select * from no_such_table");
  try {
    OpenQuery(*query);
    FAIL() << "no error";
  } catch (const EDBError& error) {
    EXPECT_EQ(error.Code(), 1146u);
    EXPECT_NE(std::string(error.what()).find("no_such_table"), std::string::npos);
  }
  EXPECT_FALSE(DM->AppDB.InTransaction());
  EXPECT_THROW(query->ParamByName("absent"), EAppError);
}

}  // namespace
}  // namespace lanqi
