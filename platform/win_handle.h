// A kernel handle closed on every way out (Windows source files of the platform layer and its tests).
#pragma once

#include <windows.h>

#include <utility>

namespace lanqi {

class THandle {
 public:
  explicit THandle(HANDLE handle = nullptr) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~THandle() { Close(); }
  THandle(THandle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Close();
      FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;

  HANDLE Get() const { return FHandle; }
  bool IsOpen() const { return FHandle != nullptr; }
  void Close() {
    if (FHandle) CloseHandle(FHandle);
    FHandle = nullptr;
  }

 private:
  HANDLE FHandle;
};

// A registry key closed on every way out.
class TRegKey {
 public:
  TRegKey() = default;
  ~TRegKey() {
    if (FKey) RegCloseKey(FKey);
  }
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  HKEY* Out() { return &FKey; }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

}  // namespace lanqi
