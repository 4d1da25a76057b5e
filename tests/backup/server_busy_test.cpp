// Which of ssh's words under a failed git command mean "busy, try again soon".
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backup/git/server_busy.h"
#include "core/busy_retry.h"

namespace lanqi {
namespace {

TEST(ServerBusyTest, OnlyAServerTooBusyToListenIsBusy) {
  const std::pair<const char*, const char*> rows[] = {
      // sshd over its MaxStartups, and a listener that restarts: the line that says so.
      {"kex_exchange_identification: Connection closed by remote host\r\nConnection closed by 127.0.0.1 port 2222\r\n"
       "fatal: Could not read from remote repository.",
       "kex_exchange_identification: Connection closed by remote host"},
      {"kex_exchange_identification: read: Connection reset by peer\nfatal: Could not read from remote repository.",
       "kex_exchange_identification: read: Connection reset by peer"},
      {"ssh: connect to host 127.0.0.1 port 2222: Connection refused\nfatal: Could not read from remote repository.",
       "ssh: connect to host 127.0.0.1 port 2222: Connection refused"},
      {"banner exchange: Connection to 10.0.0.5 port 22: Broken pipe", "banner exchange: Connection to 10.0.0.5 port 22: Broken pipe"},
      // The server listened and said no, or the name or network is wrong: waiting changes nothing.
      {"git@127.0.0.1: Permission denied (publickey).\nfatal: Could not read from remote repository.", ""},
      {"Host key verification failed.\nConnection closed by 127.0.0.1 port 22", ""},
      {"ssh: Could not resolve hostname gitsrv: Name or service not known", ""},
      {"ssh: connect to host gitsrv port 22: No route to host", ""},
      {"banner exchange: Connection to 127.0.0.1 port 40411: Connection timed out", ""},
      {"ssh: connect to host 10.0.0.5 port 22: Connection timed out", ""},
      {"备份服务器的可用空间不足\nfatal: Could not read from remote repository.", ""},
      {"", ""},
  };
  for (const auto& [output, reason] : rows) EXPECT_EQ(ServerBusyReason(output), reason) << output;
}

TEST(ServerBusyTest, AListenerThatRefusesGetsTheTimeOfARestartAServerThatDropsTheWholeAllowance) {
  using namespace std::chrono;
  const TBusyRetryScope retries(minutes(10), {});
  // Whether the tries stopped by themselves within a few seconds.
  const auto stopsBySelf = [](const std::string& output) {
    TBackupServerTries tries(seconds(1));
    for (const auto start = steady_clock::now(); steady_clock::now() - start < milliseconds(3500);)
      if (!tries.WaitBeforeNext(output)) return true;
    return false;
  };
  EXPECT_TRUE(stopsBySelf("ssh: connect to host 127.0.0.1 port 1: Connection refused"))
      << "a server that is not running is not waited for longer than a restart";
  EXPECT_FALSE(stopsBySelf("kex_exchange_identification: Connection closed by remote host"))
      << "a busy server is waited for as long as the work allows";
  EXPECT_FALSE(TBackupServerTries().WaitBeforeNext("git@gitsrv: Permission denied (publickey).")) << "never a refusal";
}

}  // namespace
}  // namespace lanqi
