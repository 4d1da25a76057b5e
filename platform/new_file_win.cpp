/*
 * The constructor's CREATE_NEW call yields one handle, kept in TState, which Opened, Write and
 * Close all work on.
 */
#include "platform/new_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

struct TNewFile::TState {
  THandle File;
};

TNewFile::TNewFile(const std::string& path) : FState(std::make_unique<TState>()) {
  // Share mode 0 keeps others from opening the file while this handle is open.
  FState->File = THandle(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

TNewFile::~TNewFile() = default;

bool TNewFile::Opened() const { return FState->File.IsOpen(); }

bool TNewFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile counts in 32 bits, so 5 GiB goes out in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(FState->File.Get(), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool TNewFile::Close() {
  if (!FState->File.IsOpen()) return false;
  FState->File.Close();
  return true;
}

}  // namespace lanqi
