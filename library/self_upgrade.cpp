#include "library/self_upgrade.h"

#include <filesystem>

#include "core/app_def.h"
#include "core/utf8_path.h"
#include "library/release_signature.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

// Where the upgrade's files wait: below the program's own folder of this user.
std::string UpgradeFolder() {
  const std::string folder = GetAppFolder() + "upgrade";
  ForceDirectories(folder);
  return folder;
}

// The tool found in the temporary folder, copied with its signature into folder; its path, or
// empty text after telling the user why it is not used.
std::string CheckedCopyOfFoundTool(const fs::path& found, const std::string& folder, TUserPort& port) {
  const fs::path copy = PathFromUtf8(folder) / found.filename();
  fs::path signature = found, copiedSignature = copy;
  signature += ".sig";
  copiedSignature += ".sig";
  std::error_code ec;
  fs::remove(copiedSignature, ec);
  fs::copy_file(found, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec && fs::exists(signature)) fs::copy_file(signature, copiedSignature, fs::copy_options::overwrite_existing, ec);
  const std::string problem =
      ec ? "无法复制：" + ec.message() : LocalProgramProblem(PathToUtf8(copy), UpgradeToolEntryName, OwnBuildPlatform());
  if (problem.empty()) {
    SetFileExecutable(PathToUtf8(copy));
    return PathToUtf8(copy);
  }
  fs::remove(copy, ec);
  port.ShowMessage("临时文件夹中的升级辅助工具“" + PathToUtf8(found) + "”不能使用：" + problem +
                   "。没有升级；请删除这个文件后再升级");
  return "";
}

}  // namespace

TUpgradeFiles PrepareUpgrade(TfmDM& dm, TUserPort& port) {
  const std::string folder = UpgradeFolder();
  const fs::path found = fs::temp_directory_path() / PathFromUtf8(std::string(UpgradeToolEntryName) + ExeSuffix);
  TUpgradeFiles upgrade;
  std::error_code ec;
  if (fs::exists(found, ec)) {
    upgrade.Tool = CheckedCopyOfFoundTool(found, folder, port);
    if (upgrade.Tool.empty()) return upgrade;
  } else {
    upgrade.Tool = dm.FetchProgram(folder, UpgradeToolEntryName, OwnBuildPlatform());
    if (upgrade.Tool.empty()) {
      port.ShowMessage("从服务器下载升级辅助工具relay_start失败，无法升级");
      return upgrade;
    }
  }
  upgrade.Downloaded = dm.FetchSelf(folder, false);
  if (upgrade.Downloaded.empty()) port.ShowMessage("软件库中已经没有" + GetAdminEditionName() + "，无法升级");
  return upgrade;
}

}  // namespace lanqi
