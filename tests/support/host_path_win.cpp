#include "tests/support/host_path.h"

#include <windows.h>

#include "backup/protocol/shell_quote.h"
#include "core/utf8_path.h"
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
  // Unix file names are UTF-8 to Wine.
  const fs::path unix = PathFromUtf8(name);
  HeapFree(GetProcessHeap(), 0, name);
  return unix;
}

void MakeHostExecutable(const fs::path& path) { ShellOutput("chmod u+x " + ShellQuote(PathToUtf8(HostPath(path)))); }

}  // namespace lanqi::test
