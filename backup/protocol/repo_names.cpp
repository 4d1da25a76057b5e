/*
 * Checks user names before they become part of a server path, and builds and recognises the tags
 * that keep a replaced history.
 */
#include "backup/protocol/repo_names.h"

#include <regex>

#include "core/text_utils.h"

namespace lanqi {

namespace {

// Used for both making and recognising tags; a changed mark would leave existing tags
// unrecognised.
constexpr const char* ForcePushMark = "_自动备份维护_强制推送";

}  // namespace

std::string RepoNameError(const std::string& name) {
  if (name.empty()) return "用户名不能为空";
  if (HasControlCharacter(name)) return "用户名中不能有控制字符";
  // These would make the server path name another folder, or a command read it as an option.
  if (name.find_first_of("/\\") != std::string::npos) return "用户名\"" + name + "\"中不能有\"/\"或\"\\\"";
  // Refused anywhere in the name, so "a..b" fails too.
  if (name.find("..") != std::string::npos) return "用户名\"" + name + "\"中不能有\"..\"";
  if (name.front() == '-') return "用户名\"" + name + "\"不能以\"-\"开头";
  return "";
}

bool IsTestUser(const std::string& userName) {
  return userName.size() >= 4 && SameTextAscii(userName.substr(0, 4), "test");
}

std::string ForcePushTagName(const std::string& minute) { return minute + ForcePushMark; }

bool IsForcePushTagName(const std::string& name) {
  // The whole name must match: "20240131_0905" with the mark passes, also with "_2" after it, but
  // not with "_0" or "_02". Only digits are checked, not whether the date exists.
  static const std::regex pattern(std::string("[0-9]{8}_[0-9]{4}") + ForcePushMark + "(_[1-9][0-9]{0,5})?");
  return std::regex_match(name, pattern);
}

}  // namespace lanqi
