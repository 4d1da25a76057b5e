/*
 * Fills a stamp from a single stat call, which follows symbolic links. A failed call or anything
 * but a regular file returns the default stamp, with Read false.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace lanqi {

TFileStamp ReadFileStamp(const std::string& path) {
  TFileStamp stamp;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return stamp;
  stamp.Read = true;
  stamp.Size = static_cast<std::uint64_t>(status.st_size);
  stamp.Modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  stamp.Changed = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
  stamp.Identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  return stamp;
}

}  // namespace lanqi
