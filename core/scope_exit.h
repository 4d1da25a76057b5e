// Runs an action when a scope is left, whichever way: the clean-up that must also follow an error.
#pragma once

#include <utility>

namespace lanqi {

template <typename Action>
class TScopeExit {
 public:
  explicit TScopeExit(Action action) : FAction(std::move(action)) {}
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  Action FAction;
};

}  // namespace lanqi
