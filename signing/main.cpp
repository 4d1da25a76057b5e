// lanqi-sign KEY.pem FILE [--platform P] ENTRIES: signs FILE as each entry it may be published
// as and writes FILE.sig beside it. ENTRIES, one or more of:
//   --editions            the program's two editions (this build's version)
//   --upgrade-tool        relay_start (this build's version)
//   --version-file F      the daemon: name, platform and version from its .version file
//   --entry N P V         any entry
// The platform is this computer's (a Linux build's own) unless --platform names it (Win32 for
// the Windows builds); the version of --editions and --upgrade-tool is this build's unless
// --version names it (a cross build's, which may be another).
#include <iostream>

#include "core/app_cfg.h"
#include "core/app_def.h"
#include "core/app_errors.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "platform/digest.h"
#include "signing/release_signer.h"

using namespace lanqi;

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  if (arguments.size() < 4) {
    std::cerr << "用法：lanqi-sign 私钥.pem 文件 [--platform 平台] [--version 版本] [--editions] [--upgrade-tool] "
                 "[--version-file 文件.version] [--entry 名称 平台 版本]...\n";
    return 2;
  }
  try {
    const std::string& key = arguments[1];
    const std::string& file = arguments[2];
    const std::string sha256 = FileSha256(file);
    std::string platform = GetWinPlatform(), version = BuildTime;
    std::vector<TSignedEntry> entries;
    for (std::size_t at = 3; at < arguments.size(); ++at) {
      const std::string& option = arguments[at];
      const std::size_t left = arguments.size() - at - 1;
      if (option == "--platform" && left >= 1) {
        platform = arguments[++at];
      } else if (option == "--version" && left >= 1) {
        version = arguments[++at];
      } else if (option == "--editions") {
        entries.push_back({GetAdminEditionName(), "", "", sha256});
        entries.push_back({GetLiteEditionName(), "", "", sha256});
      } else if (option == "--upgrade-tool") {
        entries.push_back({UpgradeToolEntryName, "", "", sha256});
      } else if (option == "--version-file" && left >= 1) {
        const TAppConfig version(arguments[++at], false);
        entries.push_back({version.GetValue("app_title"), version.GetValue("os_arch"), version.GetValue("version_str"), sha256});
      } else if (option == "--entry" && left >= 3) {
        entries.push_back({arguments[at + 1], arguments[at + 2], arguments[at + 3], sha256});
        at += 3;
      } else {
        std::cerr << "lanqi-sign: 不认识的参数“" << option << "”\n";
        return 2;
      }
    }
    std::vector<TEntrySignature> signatures;
    for (TSignedEntry& entry : entries) {
      if (entry.Platform.empty()) entry.Platform = platform;
      if (entry.Version.empty()) entry.Version = version;
      signatures.push_back(SignEntry(key, entry));
    }
    WriteSignatureFile(file, signatures);
    return 0;
  } catch (const EAppError& error) {
    std::cerr << "lanqi-sign: " << error.what() << "\n";
    return 1;
  }
}
