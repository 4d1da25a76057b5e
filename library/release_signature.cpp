#include "library/release_signature.h"

#include "core/release_key.h"
#include "platform/signature.h"

namespace lanqi {

std::string ReleaseSignatureProblem(const TSignedEntry& entry, const std::string& signature) {
  const std::string named = "“" + entry.Name + "”（" + entry.Platform + "，版本" + entry.Version + "）";
  if (signature.empty()) return "软件库中的" + named + "没有发布者的签名，不能运行或安装";
  const auto message = SignedEntryText(entry);
  if (!message || !VerifyEd25519(ReleasePublicKey(), *message, signature))
    return "软件库中的" + named + "的签名不对：它不是发布者签名的这个文件，不能运行或安装";
  return "";
}

}  // namespace lanqi
