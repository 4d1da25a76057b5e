// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the tests' own servers.
#pragma once

namespace lanqi::test {

// The listening descriptor, its port in port; throws when the system refuses.
int ListenOnLoopback(int& port);

}  // namespace lanqi::test
