// Waiting for a condition instead of for a fixed time.
#pragma once

#include <functional>

namespace lanqi::test {

// True once condition holds, checked every 100 ms for up to seconds.
bool WaitUntil(const std::function<bool()>& condition, int seconds);

}  // namespace lanqi::test
