// The two kinds of failure: an error the top-level report shows, and the silent abort that
// ends an operation after the user has already been told.
#pragma once

#include <stdexcept>
#include <string>

namespace lanqi {

class EAppError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "operation aborted"; }
};

[[noreturn]] inline void Abort() { throw ESilentAbort(); }

}  // namespace lanqi
