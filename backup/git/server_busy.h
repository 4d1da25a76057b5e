// Whether ssh's words under a failed git command mean that the backup server is busy for a
// moment (it closed or refused the connection before a key was even offered), so that trying
// again soon may succeed; a refusal of the key or of the host, or a name that does not resolve,
// never is.
#pragma once

#include <string>

namespace lanqi {

// ssh's line that tells of the busy server, or empty text when the output tells of none.
std::string ServerBusyReason(const std::string& gitOutput);

}  // namespace lanqi
