// The backup server of the configuration: the ssh host that the work folders' remote names,
// and the folder on it that holds one bare repository per user.
#pragma once

#include <string>

#include "core/app_cfg.h"

namespace lanqi {

// The host alias that every server command but the existence test uses.
inline constexpr const char* FixedServerAlias = "gitsrv";

struct TBkupServer {
  std::string Host;
  std::string Path;

  // Both settings, with their defaults stored in the configuration when they are missing.
  static TBkupServer FromConfig(TAppConfig& config);
  // Both settings, the defaults for missing ones, the configuration left as it is.
  static TBkupServer Read(const TAppConfig& config);

  // The user's repository on the server; raises EAppError for a user name that would name
  // another path.
  std::string Repo(const std::string& userName) const;
  // The remote "origin" of the user's work folder.
  std::string RemoteUrl(const std::string& userName) const;
};

}  // namespace lanqi
