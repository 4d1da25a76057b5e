// A folder of the backup account's (its ~/.ssh) taken over by root, and its files read and
// written without following a link: before the takeover the account could have left a link
// there to any file of root's.
#pragma once

#include <string>

namespace lanqi {

class TRootFolder {
 public:
  // Opens the folder (made when missing), not a link to one; raises TRootFolderError.
  explicit TRootFolder(const std::string& path);
  ~TRootFolder();
  TRootFolder(const TRootFolder&) = delete;
  TRootFolder& operator=(const TRootFolder&) = delete;

  // Makes it root's and writable by root alone, while others may still pass through it.
  void TakeOver() const;
  // The file's text, empty when there is none; a link, a folder or a file with other names
  // (hard links) is refused.
  std::string Read(const std::string& name) const;
  // Replaces the file whole with a new one of root's that others may read.
  void Write(const std::string& name, const std::string& text) const;
  void Remove(const std::string& name) const;

 private:
  std::string FPath;
  int FFolder = -1;
};

struct TRootFolderError {
  std::string Why;
};

}  // namespace lanqi
