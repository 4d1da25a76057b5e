/*
 * Saves a variable's value before changing it and restores it on destruction, so guards on the
 * same variable must end in reverse order.
 */
#include "tests/support/env_guard.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/machine.h"

namespace lanqi::test {

TEnvGuard::TEnvGuard(std::string name, const std::optional<std::string>& value) : FName(std::move(name)) {
  // An unset variable leaves FOldValue empty, distinct from one set to an empty text.
  if (const char* old = std::getenv(FName.c_str())) FOldValue = old;
  Apply(FName, value);
}

TEnvGuard::~TEnvGuard() { Apply(FName, FOldValue); }

void TEnvGuard::Apply(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentValue(name, value);
}

std::string RequiredEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value || !*value)
    throw std::runtime_error(name + " is not set: run the tests through scripts/test, which starts the services");
  return value;
}

}  // namespace lanqi::test
