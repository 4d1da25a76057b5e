// Signing a release with the publisher's Ed25519 key (a PEM file that never goes to a desktop or
// into the library), at packaging time and in the tests, through OpenSSL.
#pragma once

#include <string>
#include <vector>

#include "core/signed_entry.h"

namespace lanqi {

// The signature of entry made with the key in keyFile; raises EAppError when it cannot be made.
TEntrySignature SignEntry(const std::string& keyFile, const TSignedEntry& entry);

// Writes signatures, one after another, into path + ".sig".
void WriteSignatureFile(const std::string& path, const std::vector<TEntrySignature>& signatures);

}  // namespace lanqi
