// The check before anything from the library is run or installed: the entry must be signed by
// the release key built into this program.
#pragma once

#include <string>

#include "core/signed_entry.h"

namespace lanqi {

// Why the entry's file must not be run, in the user's words naming the entry, or empty text when
// signature is the release key's over the entry as it stands.
std::string ReleaseSignatureProblem(const TSignedEntry& entry, const std::string& signature);

}  // namespace lanqi
