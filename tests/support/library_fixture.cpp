/*
 * Turns the test server's settings into connection parameters, configuration files and the fixture
 * of the library tests. TestServerSetting picks the source, DBParamsFrom maps names to fields, and
 * WriteConfig writes them as the text that SetUp reads back through TAppConfig. DM and Check then
 * get the same parameters, but SetUp opens only Check. The server itself is stopped and started
 * through a shell script.
 */
#include "tests/support/library_fixture.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "library/db_query.h"
#include "platform/digest.h"
#include "tests/support/env_guard.h"

namespace lanqi::test {

namespace {

// A setting of the test server: from the test command's environment, or, in a run that asks
// for the server with latin1 defaults (LANQI_LATIN1_LIBRARY), from that server's settings file.
std::string TestServerSetting(const std::string& name) {
  // Only the presence of the variable counts; its value is not looked at.
  if (!std::getenv("LANQI_LATIN1_LIBRARY")) return RequiredEnv(name);
  std::ifstream settings(std::filesystem::path(RequiredEnv("LANQI_LATIN1_DB_FOLDER")) / "connection.env");
  // Matching the name together with its '=' keeps a longer name with the same beginning from being
  // taken. The rest of the line is the value as it stands, quotes included.
  for (std::string line; std::getline(settings, line);)
    if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
  throw std::runtime_error(name + " is not among the latin1 server's settings");
}

}  // namespace

TDBParams DBParamsFrom(const std::function<std::string(const std::string& name)>& setting, TTestAccount account) {
  // Only the user and password depend on the account: Technician reads LANQI_DB_TECHNICIAN_USER
  // and LANQI_DB_TECHNICIAN_PASSWORD, while host, port and database name are common to all three.
  const std::string prefix = account == TTestAccount::Desktop      ? "LANQI_DB_READER_"
                             : account == TTestAccount::Technician ? "LANQI_DB_TECHNICIAN_"
                                                                   : "LANQI_DB_";
  TDBParams params;
  params.Server = setting("LANQI_DB_HOST");
  params.Port = static_cast<std::uint16_t>(std::stoi(setting("LANQI_DB_PORT")));
  params.Database = setting("LANQI_DB_NAME");
  params.User = setting(prefix + "USER");
  params.Password = setting(prefix + "PASSWORD");
  return params;
}

TDBParams TestDBParams(TTestAccount account) { return DBParamsFrom(TestServerSetting, account); }

void WriteTestConfig(const std::filesystem::path& file, TTestAccount account) { WriteConfig(file, TestDBParams(account)); }

void WriteConfig(const std::filesystem::path& file, const TDBParams& params) {
  std::string base64Password;
  {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string& p = params.Password;
    for (std::size_t i = 0; i < p.size(); i += 3) {
      // Base64 packs three bytes into 24 bits and cuts them into four 6-bit indexes: "abc" is
      // 0x616263, which gives 24, 22, 9, 35 and so "YWJj". The casts to unsigned char keep bytes
      // above 127 from extending their sign into the other bits.
      unsigned value = static_cast<unsigned char>(p[i]) << 16;
      if (i + 1 < p.size()) value |= static_cast<unsigned char>(p[i + 1]) << 8;
      if (i + 2 < p.size()) value |= static_cast<unsigned char>(p[i + 2]);
      base64Password += alphabet[(value >> 18) & 63];
      base64Password += alphabet[(value >> 12) & 63];
      // Missing bytes count as zero and are marked by padding: "a" alone becomes "YQ==", and two
      // bytes end in one '='.
      base64Password += i + 1 < p.size() ? alphabet[(value >> 6) & 63] : '=';
      base64Password += i + 2 < p.size() ? alphabet[value & 63] : '=';
    }
  }
  WriteFileBytes(file, "APPDB.SERVER=" + params.Server + "\nAPPDB.PORT=" + std::to_string(params.Port) +
                           "\nAPPDB.NAME=" + params.Database + "\nAPPDB.USER=" + params.User +
                           "\nAPPDB.PASSWORD=" + base64Password + "\n");
}

namespace {

// The assertion leaves only this function, not its caller: after a failed stop, RestartTestServer
// still tries the start. The start alone takes the port, so the server comes back where the
// settings expect it.
void RunServerScript(const std::string& action) {
  const std::string script = std::string(LANQI_SOURCE_DIR) + "/scripts/private-mariadb";
  const std::string folder = TestServerSetting("LANQI_DB_FOLDER");
  std::string command = "'" + script + "' " + action + " '" + folder + "'";
  if (action == "start") command += " " + TestServerSetting("LANQI_DB_PORT") + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

void StopTestServer() { RunServerScript("stop"); }

void StartTestServer() { RunServerScript("start"); }

void RestartTestServer() {
  StopTestServer();
  StartTestServer();
}

// Reads the whole file into memory before hashing it.
std::string Sha256OfFile(const std::filesystem::path& file) {
  TSha256 sha256;
  sha256.Update(ReadFileBytes(file));
  return sha256.HexDigest();
}

// Runs as the Setup account; threadId is the server's own number for the session.
void KillSession(unsigned long threadId) {
  TDBConnection killer;
  killer.SetParams(TestDBParams());
  killer.Open();
  killer.Execute("KILL " + std::to_string(threadId));
}

void LibraryTest::SetUp() {
  WriteTestConfig(Folder / "test.cfg");
  Config = std::make_unique<TAppConfig>((Folder / "test.cfg").string(), false);
  DM = std::make_unique<TfmDM>(*Config);
  DM->LoadClientLibrary();
  TDBParams params;
  Config->ReadDBParams(params);
  DM->AppDB.SetParams(params);
  Check.SetParams(params);
  Check.Open();
  // Every test starts from an empty library; the other tables follow by cascade.
  Check.Execute("delete from software_title");
}

// The standard fixes the output of mt19937, so the same size and seed give the same bytes on every
// system. The cast keeps the low 8 bits of each number.
std::filesystem::path LibraryTest::MakeFile(const std::string& name, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  auto path = Folder / name;
  WriteFileBytes(path, bytes);
  return path;
}

std::string LibraryTest::Scalar(const std::string& sql) {
  TDBQuery query(Check);
  query.SetSQL(sql);
  query.Open();
  // The marker tells an empty result from a row whose first column is empty.
  return query.Eof() ? std::string("<no row>") : query.Field(0).AsString();
}

std::vector<std::size_t> LibraryTest::PartSizes(std::int64_t swId) {
  TDBQuery query(Check);
  query.SetSQL("select part_no, part_size from software_file_data where sw_id=:id order by part_no");
  query.ParamByName("id").SetInt64(swId);
  query.Open();
  std::vector<std::size_t> sizes;
  for (; !query.Eof(); query.Next()) {
    // The number of sizes gathered so far is the part number due next: with parts 0 and 2 stored,
    // the second row fails, as 1 is expected. EXPECT lets the loop go on, so the sizes are still
    // returned.
    EXPECT_EQ(query.Field(0).AsInt64(), static_cast<std::int64_t>(sizes.size()));
    sizes.push_back(static_cast<std::size_t>(query.Field(1).AsInt64()));
  }
  return sizes;
}

}  // namespace lanqi::test
