/*
 * Signs the text of a release entry, which stands for the file through its SHA-256, and gathers
 * the signatures into one .sig file; the key is read anew for each entry, and a failed step raises
 * EAppError.
 */
#include "signing/release_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "core/app_errors.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace lanqi {

TEntrySignature SignEntry(const std::string& keyFile, const TSignedEntry& entry) {
  const auto message = SignedEntryText(entry);
  if (!message) throw EAppError("“" + entry.Name + "”的名称、平台、版本或SHA-256不能签名");
  const std::unique_ptr<FILE, decltype(&fclose)> file(fopen(keyFile.c_str(), "rb"), fclose);
  if (!file) throw EAppError("无法读取发布密钥“" + keyFile + "”");
  // With no callback given, OpenSSL asks for an encrypted key's passphrase on the terminal.
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                               EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) throw EAppError("“" + keyFile + "”不是Ed25519私钥");
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  // Goes in as the room available and comes back as the bytes written, hence the comparison below.
  std::size_t length = signature.size();
  // The digest stays null because Ed25519 does its own hashing; OpenSSL refuses a named one.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message->data()), message->size()) != 1 ||
      length != signature.size())
    throw EAppError("无法为“" + entry.Name + "”签名");
  return {entry, signature};
}

// The texts are joined first, so the file is replaced in a single call; an empty list still
// replaces it, with empty text.
void WriteSignatureFile(const std::string& path, const std::vector<TEntrySignature>& signatures) {
  std::string text;
  for (const TEntrySignature& signature : signatures) text += SignatureFileText(signature);
  if (!ReplaceFileWith(path + ".sig", text)) throw EAppError("无法写入“" + path + ".sig”");
}

}  // namespace lanqi
