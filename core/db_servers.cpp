/*
 * Turns a comma-separated server list into host and port pairs, and a pair back into text.
 * ParseDBServers splits and trims the list, then hands each remaining entry to ParseOne, which
 * asks PortOf whether the text after the colon is a port. No entry is rejected: one whose port
 * does not parse is kept whole as the host, with the default port.
 */
#include "core/db_servers.h"

#include <optional>

#include "core/str_to_int.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// The port after a host, or nothing when the text is no port.
std::optional<std::uint16_t> PortOf(const std::string& text) {
  const auto number = TryStrToInt(text);
  // TryStrToInt also takes blanks, signs and prefixes; the digits-only test refuses them, so "$50"
  // is no port although it parses as 80.
  if (!number || *number <= 0 || *number > 65535 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

// entry must not be empty, since front() needs a character; ParseDBServers drops empty entries
// first.
TDBServer ParseOne(const std::string& entry, std::uint16_t defaultPort) {
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close != std::string::npos) {
      const std::string host = entry.substr(1, close - 1);
      if (close + 1 == entry.size()) return {host, defaultPort};
      if (entry[close + 1] == ':')
        if (const auto port = PortOf(entry.substr(close + 2))) return {host, *port};
    }
    return {entry, defaultPort};
  }
  // One colon parts a host from its port; more are an IPv6 address without one.
  const std::size_t colon = entry.find(':');
  if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
    if (const auto port = PortOf(entry.substr(colon + 1))) return {entry.substr(0, colon), *port};
  return {entry, defaultPort};
}

}  // namespace

std::string TDBServer::Text() const {
  const bool ipv6 = Host.find(':') != std::string::npos;
  return (ipv6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::vector<TDBServer> ParseDBServers(const std::string& text, std::uint16_t defaultPort) {
  std::vector<TDBServer> servers;
  for (const std::string& piece : SplitNonEmpty(text, ','))
    if (const std::string entry = TrimBlanksAndControls(piece); !entry.empty()) servers.push_back(ParseOne(entry, defaultPort));
  return servers;
}

}  // namespace lanqi
