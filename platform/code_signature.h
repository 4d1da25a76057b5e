// A program's own code signature, as the system checks it: Authenticode on Windows. Linux has no
// such signature on a program file.
#pragma once

#include <string>

namespace lanqi {

// The signer's name of a file whose signature the system finds valid (a trusted chain, the
// file unchanged), or empty text.
std::string VerifiedCodeSigner(const std::string& file);

}  // namespace lanqi
