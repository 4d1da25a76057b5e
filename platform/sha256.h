// SHA-256 of a byte stream fed in pieces, as stored beside every library file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lanqi {

class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hex digits; ends the computation.
  std::string HexDigest();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi
