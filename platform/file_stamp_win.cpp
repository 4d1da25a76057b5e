/*
 * Fills a stamp through one open handle, so that all its values come from the same file. Any
 * failure, or a folder, returns the default stamp with Read false.
 */
#include "platform/file_stamp.h"

#include <windows.h>

#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace lanqi {

TFileStamp ReadFileStamp(const std::string& path) {
  TFileStamp stamp;
  // Asks for no access to the content: a file another program holds open can still be looked at.
  THandle file(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  FILE_BASIC_INFO basic{};
  // The second query is needed because the first structure has no change time.
  if (!file.IsOpen() || !GetFileInformationByHandle(file.Get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic))
    return stamp;
  stamp.Read = true;
  // Joins two 32-bit halves: high 1 and low 5 give 4294967301.
  stamp.Size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  stamp.Modified = basic.LastWriteTime.QuadPart;
  stamp.Changed = basic.ChangeTime.QuadPart;
  stamp.Identity = std::to_string(information.dwVolumeSerialNumber) + ":" +
                   std::to_string((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
  return stamp;
}

}  // namespace lanqi
