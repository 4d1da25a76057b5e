/*
 * Logs in to the MySQL server named by the LANQI_DB_* variables and checks that Chinese text
 * survives the round trip and that the expected database is selected.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>

#include "tests/support/env_guard.h"

namespace lanqi {
namespace {

using test::RequiredEnv;

// Lets unique_ptr close the connection on each way out, including a failed ASSERT, which returns
// from the test at once.
struct TMysqlCloser {
  void operator()(MYSQL* connection) const { mysql_close(connection); }
};

TEST(DatabaseServiceTest, PrivateServerAcceptsTheTestLoginWithUtf8mb4) {
  std::unique_ptr<MYSQL, TMysqlCloser> connection(mysql_init(nullptr));
  ASSERT_TRUE(connection);
  unsigned timeout = 10;
  mysql_options(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Options must be set before mysql_real_connect, which uses them to set up the session; the
  // character set covers both the query text and the result.
  mysql_options(connection.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  ASSERT_TRUE(mysql_real_connect(connection.get(), RequiredEnv("LANQI_DB_HOST").c_str(),
                                 RequiredEnv("LANQI_DB_USER").c_str(), RequiredEnv("LANQI_DB_PASSWORD").c_str(),
                                 RequiredEnv("LANQI_DB_NAME").c_str(),
                                 static_cast<unsigned>(std::stoi(RequiredEnv("LANQI_DB_PORT"))), nullptr, 0))
      << mysql_error(connection.get());
  ASSERT_EQ(mysql_query(connection.get(), "SELECT '澜启', DATABASE()"), 0) << mysql_error(connection.get());
  // Declared after the connection, so the result is freed before the connection closes.
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(connection.get()),
                                                                  &mysql_free_result);
  ASSERT_TRUE(result);
  MYSQL_ROW row = mysql_fetch_row(result.get());
  ASSERT_TRUE(row);
  EXPECT_STREQ(row[0], "澜启");
  EXPECT_EQ(std::string(row[1]), RequiredEnv("LANQI_DB_NAME"));
}

}  // namespace
}  // namespace lanqi
