/*
 * Rebuilds a commit's text in one pass over its header lines; the message is split off first, so a
 * line in it that starts with "parent " survives.
 */
#include "backup/protocol/rewritten_history.h"

namespace lanqi {

std::string WithParents(const std::string& commitText, const std::vector<std::string>& parents) {
  // The header runs to the first empty line; parent lines follow the tree line there.
  const auto headerEnd = commitText.find("\n\n");
  // The + 1 keeps the last header line's newline here and leaves the empty line to open rest, so
  // no byte is lost.
  const std::string header = commitText.substr(0, headerEnd == std::string::npos ? commitText.size() : headerEnd + 1);
  const std::string rest = headerEnd == std::string::npos ? "" : commitText.substr(headerEnd + 1);
  std::string written;
  for (std::size_t at = 0; at < header.size();) {
    const auto end = header.find('\n', at);
    const std::string line = header.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? header.size() : end + 1;
    if (line.starts_with("parent ")) continue;
    written += line;
    if (line.starts_with("tree "))
      for (const std::string& parent : parents) written += "parent " + parent + "\n";
  }
  return written + rest;
}

}  // namespace lanqi
