// Sets or removes an environment variable for one test and puts the old value back afterwards.
#pragma once

#include <optional>
#include <string>

namespace lanqi::test {

class TEnvGuard {
 public:
  TEnvGuard(std::string name, const std::optional<std::string>& value);
  ~TEnvGuard();
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value);

  std::string FName;
  std::optional<std::string> FOldValue;
};

// The value of a variable a test cannot run without; the test fails when it is missing.
std::string RequiredEnv(const std::string& name);

}  // namespace lanqi::test
