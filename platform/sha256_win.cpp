// SHA-256 through the system's cryptography (CNG) on Windows.
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "core/app_errors.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// A negative NTSTATUS is a warning or an error; zero and positive values count as success.
void Check(NTSTATUS status) {
  if (status < 0) throw EAppError("无法计算SHA-256校验值");
}

}  // namespace

struct TSha256::TState {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  // The hash goes before the provider it was created from. Either may still be null when the
  // constructor threw between its two calls.
  ~TState() {
    if (Hash) BCryptDestroyHash(Hash);
    if (Algorithm) BCryptCloseAlgorithmProvider(Algorithm, 0);
  }
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  Check(BCryptOpenAlgorithmProvider(&FState->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  // No buffer is passed for the hash object, so CNG allocates it and BCryptDestroyHash frees it.
  Check(BCryptCreateHash(FState->Algorithm, &FState->Hash, nullptr, 0, nullptr, 0, 0));
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB becomes
    // 1, 1 and 0.5.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    Check(BCryptHashData(FState->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0));
    bytes.remove_prefix(chunk);
  }
}

std::string TSha256::HexDigest() {
  // BCryptFinishHash wants exactly the algorithm's digest length, 32 bytes for SHA-256.
  unsigned char digest[32];
  Check(BCryptFinishHash(FState->Hash, digest, sizeof digest, 0));
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace lanqi
