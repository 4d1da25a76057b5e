// The public keys of the users' plans, one a user, kept in the server's folder where only this
// program writes them (the desktops reach the server through it alone).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lanqi {

// The user's registered key, or empty text.
std::string RegisteredKey(const std::string& base, const std::string& user);

enum class TKeyRegistration { Registered, AlreadyThisKey, AnotherKeyIsRegistered, Failed };

// First come, first served: a user who has a key keeps it until the administrator removes it.
TKeyRegistration RegisterKey(const std::string& base, const std::string& user, const std::string& key,
                             std::string& error);

// False when the user had no key.
bool RemoveKey(const std::string& base, const std::string& user);

// Every user with a key, and the key.
std::vector<std::pair<std::string, std::string>> RegisteredKeys(const std::string& base);

}  // namespace lanqi
