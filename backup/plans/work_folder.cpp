/*
 * Names, proposes and creates a user's work folder, reporting the creation through the log.
 * Failures come back as a log line and false, since the file system calls use error codes instead
 * of exceptions.
 */
#include "backup/plans/work_folder.h"

#include <filesystem>
#include <vector>

#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace lanqi {

std::string WorkFolderOf(const std::string& drive, const std::string& userName) {
  return drive + PathDelim + userName + "的工作文件";
}

std::string ProposedWorkFolder(const std::string& userName) {
  std::vector<std::string> drives;
  GetLocalDrives(drives);
  return drives.empty() ? "" : WorkFolderOf(drives.front(), userName);
}

bool CreateWorkFolder(const std::string& folder, TUserPort& log) {
  const std::filesystem::path path = PathFromUtf8(folder);
  std::error_code ec;
  // A plain file of that name also counts as existing: creation is skipped, and the last line then
  // returns false.
  if (std::filesystem::exists(path, ec)) {
    log.LogLine(llWarn, "目录\"" + folder + "\"已经存在，跳过创建");
  } else {
    // Missing parent folders are made as well.
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path, ec))
      log.LogLine(llInfo, "目录\"" + folder + "\"创建成功");
    else
      log.LogLine(llError, "目录\"" + folder + "\"创建失败：" + ErrorCodeText(ec));
  }
  return std::filesystem::is_directory(path, ec);
}

}  // namespace lanqi
