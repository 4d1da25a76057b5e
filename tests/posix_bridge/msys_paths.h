// The paths that cross between the Windows programs under Wine and the Linux programs standing in
// for Git for Windows' POSIX side (MSYS2's bash, sh, ssh), converted as MSYS2 does, in one place:
//   - an MSYS2 program started by a Windows program takes Windows paths ("C:\a", "C:/a") and its
//     own drive paths ("/c/a") wherever it names a file: in its arguments and in the scripts it
//     runs (here: rewritten to the Linux paths Wine maps the drives to);
//   - a Windows program started by an MSYS2 program gets its POSIX path arguments and environment
//     values as Windows paths (MSYS2's argument conversion: "/a" becomes "Z:/a", "--opt=/a"
//     becomes "--opt=Z:/a", a list "/a:/b" becomes "Z:/a;Z:/b").
// What a real MSYS2 does beyond this and its reading of command lines (msys_command_line.h), such
// as /etc/fstab mounts, is left to a real Windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lanqi::bridge {

// Wine's drives of a prefix: letter and the Linux folder it stands for.
class TDriveMap {
 public:
  explicit TDriveMap(std::vector<std::pair<char, std::string>> drives) : FDrives(std::move(drives)) {}
  // The drives of the prefix, read from its dosdevices folder.
  static TDriveMap OfPrefix(const std::string& winePrefix);

  // "C:\a\b", "C:/a/b" or "/c/a/b" as a Linux path; other text unchanged.
  std::string ToLinux(const std::string& path) const;
  // An absolute Linux path as a Windows path with forward slashes, on the drive whose folder
  // holds it most closely.
  std::string ToWindows(const std::string& path) const;

  // A Windows list of folders ("C:\a;C:\b") as a Linux one ("/…/a:/…/b").
  std::string ListToLinux(const std::string& list) const;
  // A script for bash or sh with each Windows or drive path in it (a word, or a quoted word,
  // that starts with one) made a Linux path.
  std::string ScriptToLinux(const std::string& script) const;
  // An argument for a Windows program: POSIX paths converted as MSYS2 converts them.
  std::string ArgumentToWindows(const std::string& argument) const;

 private:
  const std::string* DriveFolder(char letter) const;
  std::vector<std::pair<char, std::string>> FDrives;
};

// True for "C:\…", "C:/…" and "/c" or "/c/…".
bool IsWindowsOrDrivePath(const std::string& text);

}  // namespace lanqi::bridge
