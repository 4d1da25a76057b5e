// Waiting in a window test for what a window does on its own event loop.
#pragma once

#include <QTest>

namespace lanqi::test {

// Lets the windows handle their events until the condition holds, for at most milliseconds; the
// assertions that follow say whether it came.
template <typename Condition>
void ProcessEventsUntil(Condition condition, int milliseconds = 5000) {
  static_cast<void>(QTest::qWaitFor(condition, milliseconds));
}

}  // namespace lanqi::test
