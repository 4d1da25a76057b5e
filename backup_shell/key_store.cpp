/*
 * Keeps each key in a text file named after its user, in a subfolder of the base folder. Nothing
 * is cached: every call goes to the disk, so a removed key is gone for the next call and its user
 * can register a new one.
 */
#include "backup_shell/key_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/protocol/server_commands.h"
#include "core/text_utils.h"
#include "platform/files.h"

namespace lanqi {

namespace fs = std::filesystem;

namespace {

constexpr const char* KeysFolder = ".lanqi-keys";
constexpr const char* KeySuffix = ".pub";

fs::path KeyFile(const std::string& base, const std::string& user) {
  return fs::path(base) / KeysFolder / (user + KeySuffix);
}

}  // namespace

std::string RegisteredKey(const std::string& base, const std::string& user) {
  std::ifstream file(KeyFile(base, user));
  std::ostringstream key;
  // A missing file adds nothing to key, so the result is empty text, which the callers take as no
  // key.
  key << file.rdbuf();
  return TrimBlanksAndControls(key.str());
}

TKeyRegistration RegisterKey(const std::string& base, const std::string& user, const std::string& key,
                             std::string& error) {
  const std::string registered = RegisteredKey(base, user);
  // Tested before the refusal below, so repeating a registration with the same key succeeds. The
  // stored key comes back trimmed, so key must have no surrounding blanks to match.
  if (registered == key) return TKeyRegistration::AlreadyThisKey;
  if (!registered.empty()) return TKeyRegistration::AnotherKeyIsRegistered;
  std::error_code ec;
  fs::create_directories(fs::path(base) / KeysFolder, ec);
  if (ec || !ReplaceFileWith(KeyFile(base, user).string(), key + "\n")) {
    error = "无法在备份服务器上保存\"" + user + "\"的密钥";
    return TKeyRegistration::Failed;
  }
  return TKeyRegistration::Registered;
}

bool RemoveKey(const std::string& base, const std::string& user) {
  std::error_code ec;
  return fs::remove(KeyFile(base, user), ec);
}

std::vector<std::pair<std::string, std::string>> RegisteredKeys(const std::string& base) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::error_code ec;
  // If the folder does not exist yet, ec is set and the loop is skipped, giving an empty list.
  for (fs::directory_iterator it(fs::path(base) / KeysFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(KeySuffix) || !it->is_regular_file()) continue;
    // The user is the file name without its suffix: "zhang.pub" has 9 characters, less 4 leaves
    // "zhang".
    const std::string user = name.substr(0, name.size() - std::string(KeySuffix).size());
    // Only what a registration writes; a file changed by hand into something else is passed over.
    if (const std::string key = RegisteredKey(base, user); IsPlanPublicKey(key)) keys.emplace_back(user, key);
  }
  // Directory order is unspecified; sorting by user makes the list the same each time.
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace lanqi
