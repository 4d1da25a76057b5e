// The program's folders and files below the per-user data folder, built on the machine facts.
#pragma once

#include <string>

namespace lanqi {

// The folders end with the path delimiter. When the per-user data folder cannot be determined
// both are the running executable's folder.
std::string GetAppFolder();
std::string GetProductFamilyFolder();

// The client library path below the product-family folder; creates its folder first
// (a failure shows later, when the file is used).
std::string GetDBClientLibraryPath();

// The configuration file in the application folder.
std::string AppConfigFileName();

// Creates the folder with all missing parents; false when it does not exist afterwards.
bool ForceDirectories(const std::string& folder);

// First start-up step: creates the application folder. A failure is ignored here and shows
// later as a failure to write the files kept there.
void InitAppFolders();

}  // namespace lanqi
