// The public key of the desktops and the authorized_keys files sshd reads it from, as text: the
// installation makes the key's one line there a forced command and leaves every other line be.
#pragma once

#include <optional>
#include <string>

namespace lanqi {

struct TPublicKey {
  std::string Type;     // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", …
  std::string Data;     // base64
  std::string Comment;  // may be empty
  std::string Text() const { return Type + " " + Data + (Comment.empty() ? "" : " " + Comment); }
};

// The key of a .pub file (one line, as ssh-keygen writes it), or nothing with the reason in error.
std::optional<TPublicKey> ParsePublicKeyFile(const std::string& text, std::string& error);

struct TAuthorizedKeysChange {
  std::string Text;
  int Removed = 0;  // lines of the key taken out
  int Kept = 0;     // lines of other keys left as they were
};

// The authorized_keys text without any line of keyData, and with line (when not empty) last.
TAuthorizedKeysChange WithOnlyThisLineOfKey(const std::string& existing, const std::string& keyData,
                                            const std::string& line);

}  // namespace lanqi
