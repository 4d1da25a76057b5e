#include "tests/support/host_path.h"

#include <windows.h>

#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"

namespace lanqi::test {

namespace fs = std::filesystem;

fs::path HostPath(const fs::path& path) {
  // Wine's own function names the Unix file of a Windows path.
  using TUnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName =
      reinterpret_cast<TUnixName>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return path;
  char* name = unixName(fs::absolute(path).c_str());
  if (!name) return path;
  const fs::path unix(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

void MakeHostExecutable(const fs::path& path) { ShellOutput("chmod u+x " + ShellQuote(HostPath(path).string())); }

}  // namespace lanqi::test
