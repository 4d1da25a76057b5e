/*
 * Decides whether a downloaded Git installer may run by comparing it with two lists from the
 * configuration. A matching digest is enough and ends the check; otherwise a verified signer has
 * to be on the second list. With both lists empty every installer is refused.
 */
#include "backup/setup/git_installer_check.h"

#include <algorithm>

#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/code_signature.h"
#include "platform/digest.h"

namespace lanqi {

namespace {

constexpr const char* DigestsKey = "Git安装包SHA256";
constexpr const char* SignersKey = "Git安装包签名者";

std::vector<std::string> ListedValues(const TAppConfig& config, const char* key) {
  std::vector<std::string> values;
  // Blank entries are dropped, so "a, ,b" gives a and b, and an empty digest or signer cannot
  // match a listed value.
  for (const std::string& value : SplitNonEmpty(config.GetValue(key), ','))
    if (const std::string trimmed = TrimBlanksAndControls(value); !trimmed.empty()) values.push_back(trimmed);
  return values;
}

}  // namespace

std::string GitInstallerProblem(const std::string& installer, const TAppConfig& config) {
  const std::string sha256 = FileSha256(installer);
  // Digests match in either letter case; the signer below has to match exactly.
  for (const std::string& listed : ListedValues(config, DigestsKey))
    if (SameTextAscii(listed, sha256)) return "";
  const std::string signer = VerifiedCodeSigner(installer);
  const std::vector<std::string> signers = ListedValues(config, SignersKey);
  if (!signer.empty() && std::find(signers.begin(), signers.end(), signer) != signers.end()) return "";
  return "软件库中的Git安装包“" + PathToUtf8(PathFromUtf8(installer).filename()) + "”（SHA-256：" + sha256 +
         "）不是管理员认可的，没有运行它：它的SHA-256不在配置项" + DigestsKey + "中" +
         (signer.empty() ? std::string("，它也没有有效的代码签名") : "，它的签名者“" + signer + "”也不在配置项" + SignersKey + "中") +
         "。请管理员核对这个安装包后把它的SHA-256加入配置";
}

}  // namespace lanqi
