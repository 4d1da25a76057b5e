// The Git and SSH settings that the Git page writes into the user's profile, made from the
// deployment values of the configuration. A missing value is an error, never a hole in a file.
#pragma once

#include <string>

#include "core/app_cfg.h"

namespace lanqi {

// The configuration keys of the deployment values.
inline constexpr const char* IdentityEmailKey = "备份身份邮箱";
inline constexpr const char* ServerLanAddressKey = "备份服务器局域网地址";
inline constexpr const char* ServerWanAddressKey = "备份服务器外网地址";
inline constexpr const char* ServerHostKeyKey = "备份服务器主机公钥";

struct TGitTemplates {
  std::string GitConfig;      // ~/.gitconfig
  std::string SshConfig;      // ~/.ssh/config, the three host blocks
  std::string SshKnownHosts;  // ~/.ssh/known_hosts, the server's two addresses
};

// The three templates; raises EAppError naming the configuration key of a missing value.
TGitTemplates MakeGitTemplates(const TAppConfig& config);

// Adds a template to a settings file: written as it is when there is no file; else, unless the
// file already holds the template's trimmed text, the trimmed file, CR LF, the trimmed template,
// CR LF. Raises EAppError when the file cannot be read or written.
void MergeTemplateFile(const std::string& path, const std::string& templateText);

}  // namespace lanqi
