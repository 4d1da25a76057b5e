// The public half of the release key, built into the program: only what its private half
// signed is run or installed from the library.
#pragma once

#include <string>

namespace lanqi {

// The 32 bytes of the Ed25519 key.
std::string ReleasePublicKey();

}  // namespace lanqi
