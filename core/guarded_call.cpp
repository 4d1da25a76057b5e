#include "core/guarded_call.h"

#include <exception>
#include <optional>
#include <string>

#include "core/app_errors.h"

namespace lanqi {

namespace {

// Runs step and returns the text of its failure, if it failed other than by a silent abort.
std::optional<std::string> FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ESilentAbort&) {
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("未知错误");
  }
  return std::nullopt;
}

}  // namespace

void RunGuarded(TUserPort& port, const std::function<void()>& body, const std::function<void()>& cleanup) {
  auto failure = FailureOf(body);
  if (cleanup) {
    auto cleanupFailure = FailureOf(cleanup);
    if (!failure) failure = cleanupFailure;
  }
  if (!failure) return;
  // A report that fails itself has nobody left to tell; it must not escape into the event loop.
  FailureOf([&] { port.ReportError(*failure); });
}

}  // namespace lanqi
