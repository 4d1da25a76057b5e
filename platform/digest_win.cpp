// Digests through the system's cryptography (CNG) on Windows.
#include "platform/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "core/app_errors.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// An NTSTATUS is a failure when negative; informational values pass.
void Check(NTSTATUS status) {
  if (status < 0) throw EAppError("无法计算校验值");
}

}  // namespace

struct TDigest::TState {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  DWORD Length = 0, LengthSize = 0;
  // The hash goes before the provider it was created from. Either handle may still be null when
  // the constructor threw halfway.
  ~TState() {
    if (Hash) BCryptDestroyHash(Hash);
    if (Algorithm) BCryptCloseAlgorithmProvider(Algorithm, 0);
  }
};

TDigest::TDigest(TDigestKind kind) : FState(std::make_unique<TState>()) {
  const wchar_t* algorithm = kind == TDigestKind::Sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  Check(BCryptOpenAlgorithmProvider(&FState->Algorithm, algorithm, nullptr, 0));
  Check(BCryptCreateHash(FState->Algorithm, &FState->Hash, nullptr, 0, nullptr, 0, 0));
  Check(BCryptGetProperty(FState->Algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&FState->Length),
                          sizeof FState->Length, &FState->LengthSize, 0));
}

TDigest::~TDigest() = default;

void TDigest::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5
    // GiB makes three calls. The digest is the same however the bytes are divided, and empty input
    // makes no call.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    Check(BCryptHashData(FState->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0));
    bytes.remove_prefix(chunk);
  }
}

std::string TDigest::HexDigest() {
  // Large enough for both kinds, 20 or 32 bytes. BCryptFinishHash wants the exact digest length,
  // hence the Length queried in the constructor.
  unsigned char digest[32];
  Check(BCryptFinishHash(FState->Hash, digest, FState->Length, 0));
  return LowerHex(std::string_view(reinterpret_cast<const char*>(digest), FState->Length));
}

}  // namespace lanqi
