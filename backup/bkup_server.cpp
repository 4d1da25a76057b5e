/*
 * Reads the backup server's host and base path from the settings and builds from them the path and
 * the remote address of a user's repository.
 */
#include "backup/bkup_server.h"

#include "backup/plan_rules.h"

namespace lanqi {

namespace {

// An empty value counts as not set. The fallback is then also written to the settings, so reading
// can change them.
std::string SettingOrDefault(TAppConfig& config, const char* key, const char* fallback) {
  std::string value = config.GetValue(key);
  if (!value.empty()) return value;
  config.SetValue(key, fallback);
  return fallback;
}

}  // namespace

TBkupServer TBkupServer::FromConfig(TAppConfig& config) {
  return {SettingOrDefault(config, "备份服务器地址", "gitsrv"),
          SettingOrDefault(config, "服务器上的备份路径", "/backup/personal/git")};
}

std::string TBkupServer::Repo(const std::string& userName) const {
  // Checked before the name becomes part of a path. With the defaults, "ann" gives
  // "/backup/personal/git/ann.git" here and "gitsrv:/backup/personal/git/ann.git" from RemoteUrl.
  EnsureUserName(userName);
  return Path + "/" + userName + ".git";
}

std::string TBkupServer::RemoteUrl(const std::string& userName) const { return Host + ":" + Repo(userName); }

}  // namespace lanqi
