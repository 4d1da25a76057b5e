/*
 * Builds the exact text that is signed for a library entry, and writes and reads the signature
 * files that carry it. Fields() gives the writer and the parser the same keys in the same order.
 * The parser passes each entry it has read through SignedEntryText again, so the writer's rules
 * for values hold for it too.
 */
#include "core/signed_entry.h"

#include <array>

#include "core/text_utils.h"

namespace lanqi {

namespace {

constexpr std::string_view FirstLine = "lanqi-signed-entry 1\n";
constexpr std::string_view SignatureKey = "signature=";
constexpr std::size_t SignatureBytes = 64;

bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The lines' keys, in their order.
std::array<std::pair<std::string_view, std::string TSignedEntry::*>, 4> Fields() {
  // Keys and order are part of the signed bytes: after a change here, existing signatures no
  // longer match their entries' text.
  return {{{"name=", &TSignedEntry::Name},
           {"platform=", &TSignedEntry::Platform},
           {"version=", &TSignedEntry::Version},
           {"sha256=", &TSignedEntry::Sha256}}};
}

}  // namespace

std::optional<std::string> SignedEntryText(const TSignedEntry& entry) {
  if (!IsSha256Hex(entry.Sha256)) return std::nullopt;
  std::string text(FirstLine);
  for (const auto& [key, field] : Fields()) {
    const std::string& value = entry.*field;
    // A line feed inside a value would start a line of its own, and the text could then be read as
    // different fields.
    if (value.empty() || HasControlCharacter(value)) return std::nullopt;
    text += std::string(key) + value + "\n";
  }
  return text;
}

std::string SignatureFileText(const TEntrySignature& signature) {
  return SignedEntryText(signature.Entry).value_or("") + std::string(SignatureKey) + LowerHex(signature.Signature) + "\n";
}

std::optional<std::vector<TEntrySignature>> ParseSignatureFile(std::string_view text) {
  std::vector<TEntrySignature> signatures;
  std::size_t at = 0;
  // The value of the next line, which must begin with key.
  const auto nextLine = [&](std::string_view key) -> std::optional<std::string> {
    // The last line needs its line feed too. The position moves on only when the key matched.
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos || text.substr(at, key.size()) != key) return std::nullopt;
    std::string value(text.substr(at + key.size(), end - at - key.size()));
    at = end + 1;
    return value;
  };
  while (at < text.size()) {
    // The heading is matched as a key without its line feed, and nothing may follow it:
    // "lanqi-signed-entry 12" leaves "2" and is refused.
    const auto first = nextLine(FirstLine.substr(0, FirstLine.size() - 1));
    if (!first || !first->empty()) return std::nullopt;
    TEntrySignature signature;
    for (const auto& [key, field] : Fields()) {
      const auto value = nextLine(key);
      if (!value) return std::nullopt;
      signature.Entry.*field = *value;
    }
    const auto hex = nextLine(SignatureKey);
    const auto bytes = hex ? BytesFromHex(*hex) : std::nullopt;
    if (!bytes || bytes->size() != SignatureBytes || !SignedEntryText(signature.Entry)) return std::nullopt;
    signature.Signature = *bytes;
    signatures.push_back(signature);
  }
  if (signatures.empty()) return std::nullopt;
  return signatures;
}

}  // namespace lanqi
