/*
 * Checks the values of a plan and returns the first reason against them as text for the user,
 * empty when there is none. Forbidden content is looked for before length, and the name before the
 * folder. EnsureUserName turns the same answer into an exception.
 */
#include "backup/plans/plan_rules.h"

#include <algorithm>

#include "backup/protocol/repo_names.h"
#include "core/app_errors.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// Counts bytes, not characters: with a fieldSize of 20, six Chinese characters (18 bytes) pass and
// seven (21 bytes) do not.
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
  // A throwaway plan lends its GitPath, so the folder is judged by the same conversion a real plan
  // uses.
  TBkupPlan probe;
  probe.BkupPath = folder;
  // Without a Git-shell form, git would be given no folder and act on the current one.
  if (probe.GitPath().empty()) return "自动备份目录\"" + folder + "\"必须是本机上的完整路径";
  return TooLong("自动备份目录", folder, fieldSize);
}

std::string PlanValuesError(const TBkupPlan& plan) {
  const std::string nameError = UserNameError(plan.UserName);
  return nameError.empty() ? BkupPathError(plan.BkupPath) : nameError;
}

void EnsureUserName(const std::string& name) {
  if (const std::string error = UserNameError(name); !error.empty()) throw EAppError(error);
}

}  // namespace lanqi
