// Processes a test started, found by what their command lines name (the test's own temporary
// folder, or a token made of its process number), never by what any other program on the
// machine runs.
#pragma once

#include <string>
#include <vector>

namespace lanqi::test {

// True when a process runs whose program is named program and whose command line holds every
// one of parts (a zombie that nobody has reaped yet does not run).
bool NamedProcessRunning(const std::string& program, const std::vector<std::string>& parts);

}  // namespace lanqi::test
