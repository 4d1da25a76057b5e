/*
 * Builds the texts of the Git and ssh settings from the configuration and merges a text into an
 * existing settings file. MakeGitTemplates first fetches all required values, then splits the two
 * server addresses into user, host and port, from which both the host blocks and the known_hosts
 * lines are made. It writes nothing itself, so a missing value or a malformed address raises
 * before any text is returned.
 */
#include "backup/setup/git_templates.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/app_errors.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

// A value of blanks alone counts as missing.
std::string Required(const TAppConfig& config, const char* key) {
  const std::string value = TrimBlanksAndControls(config.GetValue(key));
  if (value.empty())
    throw EAppError("配置文件“" + config.FileName() + "”中没有设置“" + key + "”，无法生成Git和SSH的配置");
  return value;
}

// A server address as the configuration gives it: "[USER@]HOST[:PORT]", an IPv6 address in
// brackets when it has a port; the account git and the block's own port when none is given.
struct TSshAddress {
  std::string User, Host, Port;
};

// Splits off the account first, then the port, then the brackets. "me@[a::1]:2222" gives user me,
// host a::1 and port 2222; "host" alone gives git, host and the default port.
TSshAddress ReadAddress(const std::string& text, const char* defaultPort) {
  TSshAddress address{"git", text, defaultPort};
  if (const auto at = address.Host.find('@'); at != std::string::npos) {
    address.User = address.Host.substr(0, at);
    address.Host.erase(0, at + 1);
  }
  const auto colon = address.Host.rfind(':');
  const bool bracketed = address.Host.starts_with('[');
  // A port is digits after the last colon. Without brackets that colon must also be the only one:
  // in "a::1" the first and last colon differ, so the text stays a host. With brackets the colon
  // must follow the "]", so the colons inside "[a::1]" do not count. Reading the character before
  // the colon is in range there, because a bracketed text starts with "[".
  const bool hasPort = colon != std::string::npos && colon + 1 < address.Host.size() &&
                       address.Host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
                       (bracketed ? address.Host[colon - 1] == ']' : address.Host.find(':') == colon);
  if (hasPort) {
    address.Port = address.Host.substr(colon + 1);
    address.Host.erase(colon);
  }
  // ssh's HostName takes an IPv6 address without brackets; KnownHostName adds them again where a
  // port has to be named.
  if (bracketed && address.Host.ends_with(']')) address.Host = address.Host.substr(1, address.Host.size() - 2);
  if (address.User.empty() || address.Host.empty())
    throw EAppError("备份服务器的地址“" + text + "”不是“[账号@]地址[:端口]”的形式");
  return address;
}

std::string HostBlock(const std::string& alias, const TSshAddress& address) {
  return "host \"" + alias + "\"\n    HostName " + address.Host + "\n    User " + address.User + "\n    Port " +
         address.Port + "\n    IdentityFile ~/.ssh/GIT_USER_KEY\n";
}

// known_hosts names a server on another port than 22 as "[HOST]:PORT".
std::string KnownHostName(const TSshAddress& address) {
  // With the default port of the second address, "host" becomes "[host]:65522". ssh looks the
  // server up under this form, so an entry without the port would not be found.
  return address.Port == "22" ? address.Host : "[" + address.Host + "]:" + address.Port;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (!ReplaceFileWith(path, bytes)) throw EAppError("无法写入文件“" + path + "”");
}

}  // namespace

TGitTemplates MakeGitTemplates(const TAppConfig& config) {
  const std::string email = Required(config, IdentityEmailKey), lan = Required(config, ServerLanAddressKey),
                    wan = Required(config, ServerWanAddressKey), hostKey = Required(config, ServerHostKeyKey);
  TGitTemplates templates;
  templates.GitConfig = "[user]\n\temail = " + email +
                        "\n\tname = git_backup\n[core]\n\tautocrlf = false\n\tquotepath = false\n\teditor = nano\n"
                        "[i18n]\n\tcommitEncoding = utf-8\n\tlogOutputEncoding = utf-8\n[gui]\n\tencoding = utf-8\n";
  // The defaults differ: 22 for the LAN address, 65522 for the WAN one. A port in the
  // configuration overrides either.
  const TSshAddress lanAddress = ReadAddress(lan, "22"), wanAddress = ReadAddress(wan, "65522");
  templates.SshConfig = HostBlock("gitsrv", lanAddress) + "\n" + HostBlock("gitsrv_lan", lanAddress) + "\n" +
                        HostBlock("gitsrv_wan", wanAddress);
  // Both lines carry the same host key, since the two addresses lead to one server.
  templates.SshKnownHosts = KnownHostName(lanAddress) + " ecdsa-sha2-nistp256 " + hostKey + "\n" +
                            KnownHostName(wanAddress) + " ecdsa-sha2-nistp256 " + hostKey + "\n";
  return templates;
}

void MergeTemplateFile(const std::string& path, const std::string& templateText) {
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(path), ec)) return WriteFile(path, templateText);
  // Binary mode keeps the line ends inside the user's text as they are.
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw EAppError("无法读取文件“" + path + "”");
  const std::string existing = TrimBlanksAndControls(std::string(std::istreambuf_iterator<char>(file), {}));
  const std::string added = TrimBlanksAndControls(templateText);
  // Makes repeated runs harmless: a template already there in full is not added again. The
  // comparison is exact, so a template with one changed value counts as new and is appended.
  if (existing.find(added) != std::string::npos) return;
  WriteFile(path, existing + "\r\n" + added + "\r\n");
}

}  // namespace lanqi
