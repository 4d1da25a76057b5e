// An environment variable's value, empty when unset (POSIX source files of the platform layer).
#pragma once

#include <cstdlib>
#include <string>

namespace lanqi {

inline std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace lanqi
