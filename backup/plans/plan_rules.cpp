/*
 * Each check returns the text of the first problem it meets, and the wider checks run the narrower
 * ones first: PlanValuesError tests the name, then calls PlanFolderError, which begins with
 * BkupPathError. EnsureUserName turns the name's text into an exception.
 */
#include "backup/plans/plan_rules.h"

#include <algorithm>

#include "backup/protocol/repo_names.h"
#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// The size is counted in bytes and an exact fit passes: with a field of 20, six Chinese characters
// (18 bytes) fit and seven (21) do not.
std::string TooLong(const std::string& what, const std::string& value, int fieldSize) {
  if (value.size() <= static_cast<std::size_t>(fieldSize)) return "";
  return what + "\"" + value + "\"太长：最多" + std::to_string(fieldSize) + "个字节，现在有" +
         std::to_string(value.size()) + "个字节（一个汉字占3个字节）";
}

}  // namespace

std::string UserNameError(const std::string& name, int fieldSize) {
  const std::string error = RepoNameError(name);
  return error.empty() ? TooLong("用户名", name, fieldSize) : error;
}

std::string BkupPathError(const std::string& folder, int fieldSize) {
  if (folder.empty()) return "自动备份目录不能为空";
  if (HasControlCharacter(folder)) return "自动备份目录中不能有控制字符";
  TBkupPlan probe;
  probe.BkupPath = folder;
  // Without a Git-shell form, git would be given no folder and act on the current one.
  if (probe.GitPath().empty()) return "自动备份目录\"" + folder + "\"必须是本机上的完整路径";
  return TooLong("自动备份目录", folder, fieldSize);
}

std::string PlanFolderError(const std::string& folder) {
  if (std::string error = BkupPathError(folder); !error.empty()) return error;
  const std::string named = "自动备份目录\"" + folder + "\"";
  const std::string root = PathToUtf8(PathFromUtf8(folder).root_path());
  // The root lies at or inside folder only when folder is that root, so "/" is refused here and
  // "/data/work" goes on.
  if (IsAtOrInsideFolder(root, folder)) return named + "是整个磁盘或文件系统的根目录，请指定其中的一个文件夹";
  const std::string home = HomeFolder();
  // Holding in both directions means the same folder, so a work folder within the home folder
  // passes this test.
  if (!home.empty() && IsAtOrInsideFolder(home, folder) && IsAtOrInsideFolder(folder, home))
    return named + "是用户的主目录，其中的SSH密钥和各种设置不是工作文件，请指定其中的一个文件夹";
  for (const std::string& system : SystemFolders())
    if (IsAtOrInsideFolder(folder, system)) return named + "在系统的文件夹\"" + system + "\"中，请指定用户自己的工作文件夹";
  // The arguments are the other way round from the system test: what counts is the tool's folder
  // lying in the chosen one.
  if (const std::string own = GetAppFolder(); IsAtOrInsideFolder(own, folder))
    return named + "中有" + AppTitle + "自己的数据文件夹\"" + own + "\"，请指定别的文件夹";
  return "";
}

std::string PlanValuesError(const TBkupPlan& plan) {
  const std::string nameError = UserNameError(plan.UserName);
  return nameError.empty() ? PlanFolderError(plan.BkupPath) : nameError;
}

void EnsureUserName(const std::string& name) {
  if (const std::string error = UserNameError(name); !error.empty()) throw EAppError(error);
}

}  // namespace lanqi
