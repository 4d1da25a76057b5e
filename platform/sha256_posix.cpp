// SHA-256 through OpenSSL's libcrypto.
#include "platform/sha256.h"

#include <openssl/evp.h>

#include "core/app_errors.h"
#include "core/text_utils.h"

namespace lanqi {

// Held by FState alone. The context may be null when the constructor fails, which EVP_MD_CTX_free
// accepts.
struct TSha256::TState {
  EVP_MD_CTX* Context = nullptr;
  ~TState() { EVP_MD_CTX_free(Context); }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  FState->Context = EVP_MD_CTX_new();
  // FState is already a complete member here, so a throw still frees the context although ~TSha256
  // does not run.
  if (!FState->Context || EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr) != 1)
    throw EAppError("无法计算SHA-256校验值");
}

// Defaulted here because unique_ptr can delete TState only where the type is complete.
TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(FState->Context, bytes.data(), bytes.size()) != 1) throw EAppError("无法计算SHA-256校验值");
}

std::string TSha256::HexDigest() {
  // Room for OpenSSL's longest digest; SHA-256 sets length to 32, which gives the 64 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(FState->Context, digest, &length) != 1) throw EAppError("无法计算SHA-256校验值");
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace lanqi
