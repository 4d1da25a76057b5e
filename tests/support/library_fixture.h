// Tests of the library storage run against the private MariaDB of the test command.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_cfg.h"
#include "library/db_connection.h"
#include "library/dm.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi::test {

// The test server's accounts: the tests' own, which sets up and looks at everything, and one of
// each role, as a desktop and a technician have them.
enum class TTestAccount { Setup, Desktop, Technician };

// The connection settings of the test server, from the test command's environment.
TDBParams TestDBParams(TTestAccount account = TTestAccount::Setup);
// The same settings from any source of the names of that environment.
TDBParams DBParamsFrom(const std::function<std::string(const std::string& name)>& setting, TTestAccount account);

// A configuration file naming the server or servers of params.
void WriteConfig(const std::filesystem::path& file, const TDBParams& params);
// A configuration file naming the test server.
void WriteTestConfig(const std::filesystem::path& file, TTestAccount account = TTestAccount::Setup);

// Stops the test server, starts it again on its port, or both.
void StopTestServer();
void StartTestServer();
void RestartTestServer();

// The SHA-256 of a file's bytes, as the library stores it.
std::string Sha256OfFile(const std::filesystem::path& file);

// Kills a server session from a second connection, as a server restart or a timeout would.
void KillSession(unsigned long threadId);

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A file of the given size whose bytes depend on seed, in the temporary folder.
  std::filesystem::path MakeFile(const std::string& name, std::size_t size, unsigned seed = 1);
  // Runs a statement with no parameters on the check connection and returns its first column.
  std::string Scalar(const std::string& sql);
  // The sizes of the stored parts of an entry in part order, checked to be numbered 0, 1, 2 ...
  std::vector<std::size_t> PartSizes(std::int64_t swId);

  TTempFolder Folder;
  TScriptedUserPort Port;
  std::unique_ptr<TAppConfig> Config;
  std::unique_ptr<TfmDM> DM;
  // A second connection for setting up and checking the tables.
  TDBConnection Check;
};

}  // namespace lanqi::test
