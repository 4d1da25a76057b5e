// Ed25519 through libgcrypt, linked statically.
#include "platform/signature.h"

#include <gcrypt.h>

#include <memory>
#include <mutex>

namespace lanqi {

namespace {

// Key, message and signature become libgcrypt S-expressions for one verify call, after a one-time
// library set-up, and TSexp releases them on return.
struct TSexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using TSexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, TSexpFree>;

void Initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The version check also initialises libgcrypt, so it must come before the call that declares
    // the set-up finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != Ed25519PublicKeyBytes || signature.size() != Ed25519SignatureBytes) return false;
  Initialise();
  gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
  // %b reads an int length and then a pointer from the variable arguments, so these must not be
  // size_t. A 64-byte signature splits into r, bytes 0 to 31, and s, bytes 32 to 63.
  const int keyLength = static_cast<int>(publicKey.size()), half = static_cast<int>(Ed25519SignatureBytes / 2);
  const int messageLength = static_cast<int>(message.size());
  const bool built =
      gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", keyLength,
                      publicKey.data()) == 0 &&
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))", messageLength,
                      message.data()) == 0 &&
      gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", half, signature.data(), half,
                      signature.data() + half) == 0;
  // If a build fails, those already made are still released here; the rest stay null, which
  // unique_ptr skips.
  const TSexp keyOwner(key), dataOwner(data), sigOwner(sig);
  return built && gcry_pk_verify(sig, data, key) == 0;
}

}  // namespace lanqi
