// The library's servers as APPDB.SERVER names them: one, or several of a cluster separated by
// commas, each "host", "host:port" or "[IPv6 address]:port"; a host alone takes APPDB.PORT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanqi {

struct TDBServer {
  std::string Host;
  std::uint16_t Port = 3306;
  // "host:port", an IPv6 address in brackets.
  std::string Text() const;
  bool operator==(const TDBServer&) const = default;
};

// In the order written; blanks around an entry are dropped, empty entries skipped.
std::vector<TDBServer> ParseDBServers(const std::string& text, std::uint16_t defaultPort);

}  // namespace lanqi
