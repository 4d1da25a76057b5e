/*
 * Turns the command line into a TShellOptions, and the size limits back into arguments.
 * ParseShellOptions reads from left to right, and a repeated option overwrites its earlier value.
 * Rules that involve several options are checked after the loop, so their order does not matter.
 * The first error ends the parsing with the reason in error and no options returned.
 */
#include "backup_shell/shell_options.h"

#include <charconv>

#include "backup/protocol/repo_names.h"

namespace lanqi {

std::optional<std::uint64_t> ParseByteSize(const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars takes neither leading spaces nor a sign for an unsigned number, and reports one too
  // large for 64 bits as an error.
  const auto [rest, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || rest == text.data()) return std::nullopt;
  // Everything after the digits is the unit, so "64GB", "64 G" and "64g" are refused. "64G" gives
  // 64 shifted by 30, which is 68719476736.
  const std::string unit(rest, end);
  int shift = 0;
  if (unit == "K") shift = 10;
  else if (unit == "M") shift = 20;
  else if (unit == "G") shift = 30;
  else if (unit == "T") shift = 40;
  else if (!unit.empty()) return std::nullopt;
  // Checked before shifting, because the lost high bits would go unnoticed afterwards. For T the
  // largest number is 16777215.
  if (number > (UINT64_MAX >> shift)) return std::nullopt;
  return number << shift;
}

std::optional<TShellOptions> ParseShellOptions(const std::vector<std::string>& arguments, std::string& error) {
  TShellOptions options;
  bool desktopsGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--install" || name == "--maintain") {
      (name == "--install" ? options.Install : options.Maintain) = true;
      continue;
    }
    if (i + 1 == arguments.size()) {
      error = "选项\"" + name + "\"后面缺少值";
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like, even when it starts with two
    // dashes.
    const std::string& value = arguments[++i];
    if (name == "--base") {
      options.Base = value;
    } else if (name == "--user" || name == "--remove-key") {
      if (const std::string nameError = RepoNameError(value); !nameError.empty()) {
        error = nameError;
        return std::nullopt;
      }
      (name == "--user" ? options.User : options.RemoveKeyOf) = value;
    } else if (name == "--authorized-keys") {
      options.AuthorizedKeysFor = value;
    } else if (name == "--account") {
      options.Account = value;
    } else if (name == "--key") {
      options.KeyFile = value;
    } else if (name == "--authorized-keys-file") {
      options.AuthorizedKeysFile = value;
    } else if (name == "--sshd-config") {
      options.SshdConfig = value;
    } else if (name == "--desktops") {
      const char* end = value.data() + value.size();
      const auto [rest, failed] = std::from_chars(value.data(), end, options.Desktops);
      // Comparing rest with end refuses trailing text such as "500x".
      if (failed != std::errc() || rest != end || options.Desktops < 1 || options.Desktops > MostDesktops) {
        error = "选项\"--desktops\"的值\"" + value + "\"不是1到" + std::to_string(MostDesktops) + "之间的桌面电脑数";
        return std::nullopt;
      }
      // The default of Desktops is a valid value too, so only this flag tells whether the option
      // was given.
      desktopsGiven = true;
    } else if (name == "--keep") {
      if (options.Keep = ParseRetentionPolicy(value, error); !options.Keep) return std::nullopt;
    } else if (name == "--max-push" || name == "--min-free") {
      const auto bytes = ParseByteSize(value);
      if (!bytes) {
        error = "选项\"" + name + "\"的值\"" + value + "\"不是大小（例如 64G、500M）";
        return std::nullopt;
      }
      (name == "--max-push" ? options.MaxPushBytes : options.MinFreeBytes) = *bytes;
    } else {
      error = "不认识的选项\"" + name + "\"";
      return std::nullopt;
    }
  }
  // An empty text is tested first, as it has no front character. Trailing slashes are then
  // dropped, except for the root itself, so that paths joined to Base have a single separator.
  if (options.Base.empty() || options.Base.front() != '/') {
    error = "必须用 --base 给出备份库所在的文件夹（绝对路径）";
    return std::nullopt;
  }
  while (options.Base.size() > 1 && options.Base.back() == '/') options.Base.pop_back();
  if (options.Install && (options.Account.empty() || options.KeyFile.empty())) {
    error = "--install 还需要 --account 备份账户 和 --key 桌面电脑公用密钥的.pub文件";
    return std::nullopt;
  }
  if (desktopsGiven && !options.Install) {
    error = "--desktops 只用于 --install：它写的是sshd的设置";
    return std::nullopt;
  }
  if (options.Keep && !options.Maintain) {
    error = "--keep 只用于 --maintain：保留规则由管理员的维护任务执行";
    return std::nullopt;
  }
  return options;
}

std::string SizeArguments(const TShellOptions& options) {
  const TShellOptions defaults;
  std::string arguments;
  // Written as plain bytes, which ParseByteSize reads back exactly: 500M becomes " --max-push
  // 524288000".
  if (options.MaxPushBytes != defaults.MaxPushBytes) arguments += " --max-push " + std::to_string(options.MaxPushBytes);
  if (options.MinFreeBytes != defaults.MinFreeBytes) arguments += " --min-free " + std::to_string(options.MinFreeBytes);
  return arguments;
}

}  // namespace lanqi
