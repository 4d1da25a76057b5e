// What a release signature covers: a library entry as a whole (its name, platform, version and
// the file's SHA-256), so that a signed file cannot be passed off as another program or as a
// newer build. A signature travels beside its file as NAME.sig, in the same lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanqi {

struct TSignedEntry {
  std::string Name;
  std::string Platform;
  std::string Version;  // the version text, for the program's builds the build time
  std::string Sha256;   // lower-case hex

  bool operator==(const TSignedEntry&) const = default;
};

// The bytes that are signed; nothing for an entry whose values could not stand on their lines
// (a line end or another control character, an SHA-256 that is not 64 lower-case hex digits).
std::optional<std::string> SignedEntryText(const TSignedEntry& entry);

struct TEntrySignature {
  TSignedEntry Entry;
  std::string Signature;  // the 64 bytes of Ed25519
};

// A signature's text in NAME.sig: the signed lines, then the signature in hex. A file holds one
// or more, one after another (the same program as each entry it may be published as).
std::string SignatureFileText(const TEntrySignature& signature);
// Nothing for a text that is not such a file.
std::optional<std::vector<TEntrySignature>> ParseSignatureFile(std::string_view text);

}  // namespace lanqi
