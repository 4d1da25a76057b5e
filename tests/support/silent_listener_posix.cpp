/*
 * Keeps a listening loopback socket open for the object's lifetime, without accepting or answering
 * anything.
 */
#include "tests/support/silent_listener.h"

#include <unistd.h>

#include "tests/support/loopback_listener.h"

namespace lanqi::test {

TSilentListener::TSilentListener() { FSocket = ListenOnLoopback(FPort); }

TSilentListener::~TSilentListener() { close(static_cast<int>(FSocket)); }

}  // namespace lanqi::test
