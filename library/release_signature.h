// The check before anything from the library is run or installed: the entry must be signed by
// the release key built into this program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/signed_entry.h"
#include "library/db_connection.h"

namespace lanqi {

// The entries that are this program's own builds (its editions, the upgrade tool, the daemon):
// they are run or installed, so they count only with the publisher's signature.
bool IsSignedProgramEntry(const std::string& name);

// Why the entry's file must not be run, in the user's words naming the entry, or empty text when
// signature is the release key's over the entry as it stands.
std::string ReleaseSignatureProblem(const TSignedEntry& entry, const std::string& signature);

// Why the program file, with its FILE.sig beside it, must not be run as the entry name of
// platform (any version), or empty text.
std::string LocalProgramProblem(const std::string& file, const std::string& name, const std::string& platform);

// The entries file's FILE.sig holds a signature of this very file for, in its order.
std::vector<TSignedEntry> SignedEntriesOfFile(const std::string& file);

// The signature in file's FILE.sig for exactly this entry, or empty text.
std::string SignatureBeside(const std::string& file, const TSignedEntry& entry);

// The entry's stored signature, inside the caller's transaction after its parts were stored.
void StoreReleaseSignature(TDBConnection& connection, std::int64_t swId, const std::string& signature);
// The stored entry swId as it stands (its title and its file's SHA-256) with its stored
// signature (empty when it has none), inside the caller's transaction; raises EAppError when the
// entry is gone.
TEntrySignature StoredEntrySignature(TDBConnection& connection, std::int64_t swId);

}  // namespace lanqi
