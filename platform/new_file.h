// A file made new for writing: its name is taken only when nothing is there, so that nothing that
// exists, and nothing a link points at, is ever written (O_CREAT|O_EXCL|O_NOFOLLOW; on Windows
// CREATE_NEW, reparse points not followed).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lanqi {

class TNewFile {
 public:
  // Opened() tells whether the file was made.
  explicit TNewFile(const std::string& path);
  ~TNewFile();
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  bool Opened() const;
  // All the bytes, or false.
  bool Write(std::string_view bytes);
  // Closed; false when the last bytes could not be written.
  bool Close();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi
