// Shell links on the desktop and the per-user Run key on Windows.
#include "platform/desktop.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>

#include "core/app_errors.h"
#include "platform/machine.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

namespace {

// COM for this thread while a shell object is used; a thread that has it already keeps it.
class TComScope {
 public:
  // CoInitializeEx also succeeds, with S_FALSE, on a thread already set up in the same mode, and
  // that call must be balanced too. It fails when the thread uses another mode; then there is
  // nothing to undo.
  TComScope() : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope() {
    if (FInitialized) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool FInitialized;
};

// A COM interface pointer released on every way out.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPointer) FPointer->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  T* operator->() const { return FPointer; }
  // For calls that return an interface with its reference already counted. Use it only on an empty
  // pointer: the slot is overwritten without releasing what it held.
  void** Out() { return reinterpret_cast<void**>(&FPointer); }

 private:
  T* FPointer = nullptr;
};

// The OLE error of a failing shell-object call.
void Check(HRESULT result) {
  if (FAILED(result)) {
    char code[16];
    // Eight hex digits and the terminator fit the 16 characters; access denied, for example, reads
    // 80070005.
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    throw EAppError("OLE error " + std::string(code) + "：" + SystemErrorText(static_cast<DWORD>(result)));
  }
}

}  // namespace

// The two failures differ: a Run key that cannot be opened gives false, while a value that cannot
// be written raises an error with the system's text.
bool SetAutostart(const std::string& valueName, const std::string& commandLine) {
  REGSAM access = KEY_ALL_ACCESS;
  // On 64-bit Windows this asks for the 64-bit view of the registry, also when the program itself
  // is a 32-bit one.
  if (GetWinPlatform() == "Win64") access |= KEY_WOW64_64KEY;
  TRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, access, key.Out()) !=
      ERROR_SUCCESS)
    return false;
  const std::wstring value = Wide(commandLine);
  const LSTATUS written = RegSetValueExW(key.Get(), Wide(valueName).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (written != ERROR_SUCCESS)
    throw EAppError("无法写入注册表值“" + valueName + "”：" + SystemErrorText(static_cast<DWORD>(written)));
  RegFlushKey(key.Get());  // written through at once
  return true;
}

void CreateDesktopShortcut(const std::string& target, const std::string& name, const std::string& description,
                           const std::string& arguments, const std::string& workingFolder) {
  // Declared before the interface pointers, so it is destroyed after them: they must be released
  // while COM is still initialized on this thread.
  TComScope com;
  TComPtr<IShellLinkW> link;
  Check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Out()));
  Check(link->SetPath(Wide(target).c_str()));
  if (!arguments.empty()) Check(link->SetArguments(Wide(arguments).c_str()));
  if (!workingFolder.empty()) Check(link->SetWorkingDirectory(Wide(workingFolder).c_str()));
  if (!description.empty()) Check(link->SetDescription(Wide(description).c_str()));
  wchar_t desktop[MAX_PATH] = {};
  // FALSE means that a missing desktop folder is not created. The function then ends without an
  // error, as it does on the POSIX side.
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE)) return;
  const std::wstring file = std::wstring(desktop) + L"\\" + Wide(name) + L".lnk";
  // Clears away an earlier link of that name. The result is ignored because normally there is
  // none; a file that stays in the way is left for Save to report.
  DeleteFileW(file.c_str());
  TComPtr<IPersistFile> persist;
  // The link object also implements IPersistFile. This adds a second reference to the same object,
  // and each of the two pointers releases its own.
  Check(link->QueryInterface(IID_IPersistFile, persist.Out()));
  Check(persist->Save(file.c_str(), FALSE));
}

}  // namespace lanqi
