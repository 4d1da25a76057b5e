#include "core/work_stop.h"

#include <utility>

namespace lanqi {

namespace {

thread_local std::stop_token CurrentToken;

}  // namespace

std::stop_token CurrentStopToken() { return CurrentToken; }

bool StopRequested() { return CurrentToken.stop_requested(); }

TStopTokenScope::TStopTokenScope(std::stop_token token) : FPrevious(std::exchange(CurrentToken, std::move(token))) {}

TStopTokenScope::~TStopTokenScope() { CurrentToken = std::move(FPrevious); }

}  // namespace lanqi
