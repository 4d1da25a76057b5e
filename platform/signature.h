// Ed25519 signatures, checked with the system's well-kept cryptography (OpenSSL's libcrypto on
// Linux, libgcrypt on Windows, whose own CNG has no Ed25519).
#pragma once

#include <string_view>

namespace lanqi {

inline constexpr std::size_t Ed25519PublicKeyBytes = 32;
inline constexpr std::size_t Ed25519SignatureBytes = 64;

// True when signature is the one publicKey's private half made over message; false for keys
// and signatures of the wrong length too.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace lanqi
