/*
 * Takes the backup server's host and path from the configuration and builds each user's repository
 * path and git remote from them. FromConfig relies on Read for the values and then stores those
 * that were missing. RemoteUrl goes through Repo, so the user name is checked for both.
 */
#include "backup/server/bkup_server.h"

#include "backup/plans/plan_rules.h"
#include "backup/protocol/server_commands.h"

namespace lanqi {

namespace {

constexpr const char* HostKey = "备份服务器地址";
constexpr const char* DefaultHost = "gitsrv";
constexpr const char* PathKey = "服务器上的备份路径";
constexpr const char* DefaultPath = "/backup/personal/git";

}  // namespace

TBkupServer TBkupServer::Read(const TAppConfig& config) {
  const auto valueOr = [&](const char* key, const char* fallback) {
    const std::string value = config.GetValue(key);
    return value.empty() ? std::string(fallback) : value;
  };
  return {valueOr(HostKey, DefaultHost), valueOr(PathKey, DefaultPath)};
}

TBkupServer TBkupServer::FromConfig(TAppConfig& config) {
  const TBkupServer server = Read(config);
  // Tests the configuration and not server.Host, which Read has already filled with the default.
  if (config.GetValue(HostKey).empty()) config.SetValue(HostKey, server.Host);
  if (config.GetValue(PathKey).empty()) config.SetValue(PathKey, server.Path);
  return server;
}

std::string TBkupServer::Repo(const std::string& userName) const {
  EnsureUserName(userName);
  return ServerRepoPath(Path, userName);
}

std::string TBkupServer::RemoteUrl(const std::string& userName) const { return Host + ":" + Repo(userName); }

}  // namespace lanqi
