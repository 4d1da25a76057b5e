// The user's shell folder "Local AppData" is redirected in the registry, as folder redirection
// does; the test prefix of Wine is the tests' own.
#include "tests/support/app_data_home.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace lanqi::test {

namespace {

constexpr const wchar_t* ShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const wchar_t* LocalAppData = L"Local AppData";

// RRF_NOEXPAND keeps variables such as %USERPROFILE% unexpanded, so the destructor can write back
// the text as it stood. Gives nullopt when the value cannot be read.
std::optional<std::wstring> ReadValue() {
  wchar_t value[32768];
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, ShellFolders, LocalAppData, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, value, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(value);
}

// Without a value the registry entry is deleted, which restores a state where none existed.
void WriteValue(const std::optional<std::wstring>& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot open the user's shell folders");
  // The size is in bytes and counts the terminating null: a text of 3 characters takes (3 + 1) * 2
  // = 8.
  if (value)
    RegSetValueExW(key, LocalAppData, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  else
    RegDeleteValueW(key, LocalAppData);
  RegCloseKey(key);
}

}  // namespace

struct TAppDataHome::TState {
  std::optional<std::wstring> OldValue;
};

// The old value is read in the initializer list, before the body overwrites it; the other order
// would save the test's own folder.
TAppDataHome::TAppDataHome(const std::filesystem::path& folder) : FState(std::make_unique<TState>(TState{ReadValue()})) {
  WriteValue(folder.wstring());
}

TAppDataHome::~TAppDataHome() { WriteValue(FState->OldValue); }

}  // namespace lanqi::test
