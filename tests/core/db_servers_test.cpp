// APPDB.SERVER's list of servers, as an administrator writes it for a cluster.
#include <gtest/gtest.h>

#include "core/db_servers.h"

namespace lanqi {
namespace {

// 3307 is the port for entries that name none. Empty entries are dropped, and a port that is
// missing after its colon or too large leaves the whole text as the host name. An IPv6 address
// needs brackets only to carry a port.
TEST(DBServersTest, HostsPortsAndIPv6InTheirOrder) {
  using S = std::vector<TDBServer>;
  for (const auto& [text, servers] : std::vector<std::pair<std::string, S>>{
           {"db1", S{{"db1", 3307}}},
           {"db1:3306, 10.0.0.2 ,db3:3310", S{{"db1", 3306}, {"10.0.0.2", 3307}, {"db3", 3310}}},
           {"[fd00::1]:3308,[::1]", S{{"fd00::1", 3308}, {"::1", 3307}}},
           {"fd00::2", S{{"fd00::2", 3307}}},
           {"db1,,db2:,", S{{"db1", 3307}, {"db2:", 3307}}},
           {"db:70000", S{{"db:70000", 3307}}},
           {" ", S{}},
       }) {
    EXPECT_EQ(ParseDBServers(text, 3307), servers) << text;
  }
  EXPECT_EQ((TDBServer{"fd00::1", 3308}).Text(), "[fd00::1]:3308");
  EXPECT_EQ((TDBServer{"db1", 3306}).Text(), "db1:3306");
}

}  // namespace
}  // namespace lanqi
