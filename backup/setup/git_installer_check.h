// The Git installer comes from the library and runs with the rights to install for every user:
// it runs only when an administrator has named it in the configuration, by its SHA-256
// (Git安装包SHA256) or, on Windows, by the signer of its valid Authenticode signature
// (Git安装包签名者), several of either separated by commas.
#pragma once

#include <string>

#include "core/app_cfg.h"

namespace lanqi {

// Why installer must not run, naming its SHA-256, or empty text.
std::string GitInstallerProblem(const std::string& installer, const TAppConfig& config);

}  // namespace lanqi
