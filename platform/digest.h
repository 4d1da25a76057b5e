// Digests of a byte stream fed in pieces: SHA-256, as stored beside every library file and in the
// manifest of a chunked file, and SHA-1, the names git gives its objects.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lanqi {

enum class TDigestKind { Sha1, Sha256 };

class TDigest {
 public:
  explicit TDigest(TDigestKind kind);
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything fed so far, as lower-case hex digits; ends the computation.
  std::string HexDigest();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

class TSha256 : public TDigest {
 public:
  TSha256() : TDigest(TDigestKind::Sha256) {}
};

class TSha1 : public TDigest {
 public:
  TSha1() : TDigest(TDigestKind::Sha1) {}
};

// The SHA-256 of a whole file (a UTF-8 path) as lower-case hex; raises EAppError naming the file
// when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace lanqi
