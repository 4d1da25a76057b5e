// Where a user's work folder is made: "<drive>/<name>的工作文件" on one of the local drives.
#pragma once

#include <string>

#include "core/user_port.h"

namespace lanqi {

std::string WorkFolderOf(const std::string& drive, const std::string& userName);
// The work folder a new plan proposes: on the first local drive, or empty text when there is none.
std::string ProposedWorkFolder(const std::string& userName);
// Makes the folder unless something is there already, telling the log what happened; true when
// the folder exists afterwards.
bool CreateWorkFolder(const std::string& folder, TUserPort& log);

}  // namespace lanqi
