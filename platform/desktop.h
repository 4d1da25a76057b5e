// The desktop: shortcuts on it and programs started with the user's session.
#pragma once

#include <string>

namespace lanqi {

// The per-user autostart entry named valueName running commandLine; false when not written.
bool SetAutostart(const std::string& valueName, const std::string& commandLine);
// A desktop entry named name for target (a program, or a folder); replaced when it exists.
// Nothing is written when the desktop folder cannot be determined.
void CreateDesktopShortcut(const std::string& target, const std::string& name, const std::string& description,
                           const std::string& arguments = "", const std::string& workingFolder = "");

}  // namespace lanqi
