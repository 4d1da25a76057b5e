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

std::string Required(const TAppConfig& config, const char* key) {
  const std::string value = TrimBlanksAndControls(config.GetValue(key));
  if (value.empty()) throw EAppError(std::string("配置文件中没有设置“") + key + "”，无法生成Git和SSH的配置");
  return value;
}

std::string HostBlock(const std::string& alias, const std::string& address, const char* port) {
  return "host \"" + alias + "\"\n    HostName " + address + "\n    User git\n    Port " + port +
         "\n    IdentityFile ~/.ssh/GIT_USER_KEY\n";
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
  templates.SshConfig = HostBlock("gitsrv", lan, "22") + "\n" + HostBlock("gitsrv_lan", lan, "22") + "\n" +
                        HostBlock("gitsrv_wan", wan, "65522");
  templates.SshKnownHosts =
      lan + " ecdsa-sha2-nistp256 " + hostKey + "\n[" + wan + "]:65522 ecdsa-sha2-nistp256 " + hostKey + "\n";
  return templates;
}

void MergeTemplateFile(const std::string& path, const std::string& templateText) {
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(path), ec)) return WriteFile(path, templateText);
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw EAppError("无法读取文件“" + path + "”");
  const std::string existing = TrimBlanksAndControls(std::string(std::istreambuf_iterator<char>(file), {}));
  const std::string added = TrimBlanksAndControls(templateText);
  if (existing.find(added) != std::string::npos) return;
  WriteFile(path, existing + "\r\n" + added + "\r\n");
}

}  // namespace lanqi
