/*
 * Checks the wrapper that runs a piece of work and its cleanup without letting an exception out.
 * Errors end up as messages at the user port, a scripted one here that records them, and an abort
 * stays silent. The wrapper has to hold even when the cleanup or the report itself fails.
 */
#include <gtest/gtest.h>

#include "core/app_errors.h"
#include "core/guarded_call.h"
#include "tests/support/scripted_user_port.h"

namespace lanqi {
namespace {

using test::TScriptedUserPort;

TEST(GuardedCallTest, ErrorsAreReportedAbortsSwallowedCleanupAlwaysRuns) {
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    std::vector<std::string> Reported;
  };
  const TCase cases[] = {
      {"success", [] {}, {}},
      {"error", [] { throw EAppError("连接失败"); }, {"连接失败"}},
      {"foreign_exception", [] { throw 42; }, {"未知错误"}},
      {"silent_abort", [] { Abort(); }, {}},
  };
  for (const auto& c : cases) {
    TScriptedUserPort port;
    int cleanups = 0;
    EXPECT_NO_THROW(RunGuarded(port, c.Body, [&] { ++cleanups; })) << c.Name;
    // Exactly one run is required on each path, whether the body returned, failed or aborted.
    EXPECT_EQ(cleanups, 1) << c.Name;
    std::vector<std::string> reported;
    for (const auto& shown : port.Messages) {
      EXPECT_EQ(shown.Request.Kind, TMsgKind::Error);
      reported.push_back(shown.Request.Text);
    }
    EXPECT_EQ(reported, c.Reported) << c.Name;
  }
}

TEST(GuardedCallTest, FailingCleanupIsReportedUnlessTheBodyFailedFirst) {
  TScriptedUserPort port;
  RunGuarded(port, [] {}, [] { throw EAppError("清理失败"); });
  RunGuarded(port, [] { throw EAppError("主体失败"); }, [] { throw EAppError("清理失败"); });
  // Two runs share the port and give two messages, not three: in the second run the cleanup's
  // error is dropped, so the user sees the cause and not its consequence.
  ASSERT_EQ(port.Messages.size(), 2u);
  EXPECT_EQ(port.Messages[0].Request.Text, "清理失败");
  EXPECT_EQ(port.Messages[1].Request.Text, "主体失败");
}

TEST(GuardedCallTest, AFailingReportDoesNotEscape) {
  // Here showing the message throws, so the error handling itself fails while an error is being
  // reported.
  class TBrokenPort : public TScriptedUserPort {
    TMsgResult MessageBox(const TMessageRequest&) override { throw std::runtime_error("no screen"); }
  } port;
  EXPECT_NO_THROW(RunGuarded(port, [] { throw EAppError("x"); }));
}

}  // namespace
}  // namespace lanqi
