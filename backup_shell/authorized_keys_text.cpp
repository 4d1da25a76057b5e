/*
 * Checks a public key's single line and rewrites authorized_keys text around that key. Both jobs
 * split lines with the same quote-aware word splitter, so a key is found even behind options that
 * contain spaces. Everything works on strings; no file is read or written here.
 */
#include "backup_shell/authorized_keys_text.h"

#include <array>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/base64_lenient.h"

namespace lanqi {

namespace {

constexpr std::array<std::string_view, 7> KeyTypes{"ssh-ed25519",         "ssh-rsa",
                                                   "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                                   "ecdsa-sha2-nistp521", "sk-ssh-ed25519@openssh.com",
                                                   "sk-ecdsa-sha2-nistp256@openssh.com"};

// The key's data is its wire form in base64, which names its type first (a length of four
// bytes, then the name).
bool IsKeyData(const std::string& type, const std::string& data) {
  // Tested before decoding, since a lenient decoder's result alone would not show stray
  // characters.
  if (data.empty() ||
      data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string::npos)
    return false;
  const std::string wire = DecodeBase64Lenient(data);
  if (wire.size() < 4 + type.size()) return false;
  std::size_t length = 0;
  // The length comes highest byte first: for ssh-rsa the four bytes are 0, 0, 0, 7.
  for (std::size_t at = 0; at < 4; ++at) length = length << 8 | static_cast<unsigned char>(wire[at]);
  return length == type.size() && wire.compare(4, type.size(), type) == 0;
}

// The line's words, a double-quoted option value with its spaces counting as part of its word.
std::vector<std::string> Words(const std::string& line) {
  // For example, command="a b" ssh-rsa X gives three words, the quotes staying in the first. A
  // quote left open makes the rest of the line one word.
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    // A backslash inside quotes takes the next character with it, so an escaped quote does not end
    // the value.
    if (quoted && c == '\\' && at + 1 < line.size()) {
      word += c;
      word += line[++at];
    } else if (c == '"') {
      quoted = !quoted;
      word += c;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Compares the key data alone, so a line matches whatever its options or comment.
bool HoldsKey(const std::string& line, const std::string& keyData) {
  for (const std::string& word : Words(line))
    if (word == keyData) return true;
  return false;
}

}  // namespace

std::optional<TPublicKey> ParsePublicKeyFile(const std::string& text, std::string& error) {
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (const char c : line) {
    // The closing line ends are already gone, so a line break found here means a second line.
    if (static_cast<unsigned char>(c) < 32 && c != '\t') {
      error = "它应当只有一行（ssh-keygen 写的 .pub 文件）";
      return std::nullopt;
    }
  }
  const std::vector<std::string> words = Words(line);
  TPublicKey key;
  // With fewer than two words the type stays empty and is refused below as unknown.
  if (words.size() >= 2) key = {words[0], words[1], ""};
  bool known = false;
  for (const std::string_view type : KeyTypes) known = known || key.Type == type;
  if (!known || !IsKeyData(key.Type, key.Data)) {
    error = "它不是SSH公钥（应当以 ssh-ed25519、ssh-rsa 或 ecdsa-sha2-… 开头，后面是密钥）";
    return std::nullopt;
  }
  // The comment is the rest of the line as written, inner spaces included, rather than a single
  // word.
  const std::size_t comment = line.find_first_not_of(" \t", line.find(key.Data) + key.Data.size());
  if (comment != std::string::npos) key.Comment = line.substr(comment);
  return key;
}

TAuthorizedKeysChange WithOnlyThisLineOfKey(const std::string& existing, const std::string& keyData,
                                            const std::string& line) {
  TAuthorizedKeysChange change;
  std::istringstream lines(existing);
  for (std::string old; std::getline(lines, old);) {
    // Comes before the test for comment lines, so a line starting with # that has the key data as
    // a word is dropped and counted too.
    if (HoldsKey(old, keyData)) {
      ++change.Removed;
      continue;
    }
    const std::size_t start = old.find_first_not_of(" \t\r");
    // Blank lines and # lines stay in the text but are not counted as keys.
    if (start != std::string::npos && old[start] != '#') ++change.Kept;
    // Gives a last line without a line end one, so that the new line cannot run on from it.
    change.Text += old + "\n";
  }
  if (!line.empty()) change.Text += line + "\n";
  return change;
}

}  // namespace lanqi
