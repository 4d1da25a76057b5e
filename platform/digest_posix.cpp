// Digests through OpenSSL's libcrypto.
#include "platform/digest.h"

#include <openssl/evp.h>

#include "core/app_errors.h"
#include "core/text_utils.h"

namespace lanqi {

// Owns the context. Since FState is complete before the constructor body runs, a throw there still
// frees it, and freeing a null context does nothing.
struct TDigest::TState {
  EVP_MD_CTX* Context = nullptr;
  ~TState() { EVP_MD_CTX_free(Context); }
};

TDigest::TDigest(TDigestKind kind) : FState(std::make_unique<TState>()) {
  FState->Context = EVP_MD_CTX_new();
  const EVP_MD* algorithm = kind == TDigestKind::Sha1 ? EVP_sha1() : EVP_sha256();
  if (!FState->Context || EVP_DigestInit_ex(FState->Context, algorithm, nullptr) != 1)
    throw EAppError("无法计算校验值");
}

TDigest::~TDigest() = default;

void TDigest::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(FState->Context, bytes.data(), bytes.size()) != 1) throw EAppError("无法计算校验值");
}

// Finalizing ends the context's run, so neither Update nor a second HexDigest may follow. The
// length is 20 bytes for SHA-1 and 32 for SHA-256, giving 40 or 64 digits.
std::string TDigest::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(FState->Context, digest, &length) != 1) throw EAppError("无法计算校验值");
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace lanqi
