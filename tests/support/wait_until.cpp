/*
 * Polls the condition about ten times a second, with a last check after the final sleep, so zero
 * seconds still means one check.
 */
#include "tests/support/wait_until.h"

#include <chrono>
#include <thread>

namespace lanqi::test {

bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

}  // namespace lanqi::test
