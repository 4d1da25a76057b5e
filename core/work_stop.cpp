#include "core/work_stop.h"

#include <utility>

namespace lanqi {

namespace {

// A plain pointer: a thread-local with a destructor is not safe with every C++ runtime we build
// with (mingw-w64's).
thread_local const std::stop_token* CurrentToken = nullptr;

}  // namespace

std::stop_token CurrentStopToken() { return CurrentToken ? *CurrentToken : std::stop_token(); }

bool StopRequested() { return CurrentToken && CurrentToken->stop_requested(); }

TStopTokenScope::TStopTokenScope(std::stop_token token) : FToken(std::move(token)), FPrevious(CurrentToken) {
  CurrentToken = &FToken;
}

TStopTokenScope::~TStopTokenScope() { CurrentToken = FPrevious; }

}  // namespace lanqi
