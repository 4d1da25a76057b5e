// A copy of lanqi-backup-shell where an administrator puts it: in a folder that only root
// writes, as sshd requires of the programs it runs; removed with the object.
#pragma once

#include <filesystem>

namespace lanqi::test {

class TInstalledShell {
 public:
  TInstalledShell();
  ~TInstalledShell();
  TInstalledShell(const TInstalledShell&) = delete;
  TInstalledShell& operator=(const TInstalledShell&) = delete;

  const std::filesystem::path& Program() const { return FProgram; }

 private:
  std::filesystem::path FFolder;
  std::filesystem::path FProgram;
};

}  // namespace lanqi::test
