// Desktop entries and autostart entries on freedesktop.org desktops.
#include "platform/desktop.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/app_errors.h"
#include "core/command_line.h"
#include "core/utf8_path.h"
#include "platform/posix_env.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Finds the desktop folder from the user-dirs.dirs file, starting from $HOME/Desktop as the
// fallback for a missing file or entry. Returns empty text when the result is not an existing
// folder, which CreateDesktopShortcut takes as having no desktop to write to.
std::string DesktopFolder() {
  std::string configHome = EnvValue("XDG_CONFIG_HOME");
  const std::string home = EnvValue("HOME");
  if (configHome.empty()) configHome = home + "/.config";
  std::string desktop = home + "/Desktop";
  std::ifstream dirs(configHome + "/user-dirs.dirs");
  // The loop runs on after a match, so the last XDG_DESKTOP_DIR line wins. Commented lines begin
  // with # and fail the prefix test.
  for (std::string line; std::getline(dirs, line);) {
    if (line.rfind("XDG_DESKTOP_DIR=", 0) != 0) continue;
    // 16 is the length of the prefix. With HOME at /home/u, the value "$HOME/Schreibtisch" loses
    // its quotes here and becomes /home/u/Schreibtisch below.
    std::string value = line.substr(16);
    std::erase(value, '"');
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    desktop = value;
  }
  std::error_code ec;
  return fs::is_directory(desktop, ec) ? desktop : "";
}

// A text as a value of a desktop entry: backslashes and line ends escaped.
std::string DesktopValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\t')
      escaped += "\\t";
    else
      escaped += c;
  }
  return escaped;
}

// One argument of an Exec line, quoted when it holds a reserved character; % is doubled.
std::string ExecArgument(const std::string& argument) {
  // An empty argument needs quotes too, or it would vanish between two spaces of the line.
  const bool needsQuotes = argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string quoted = needsQuotes ? "\"" : "";
  for (char c : argument) {
    // Inside double quotes only these four characters take a backslash. DesktopValue later doubles
    // that backslash for the file: a$b becomes "a\$b" here and "a\\$b" in the entry, and a reader
    // undoes the two layers in reverse order.
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  if (needsQuotes) quoted += '"';
  return quoted;
}

// A whole Exec line: each argument on its own, quoted where the rules want it.
std::string ExecLine(const std::vector<std::string>& arguments) {
  std::string line;
  // ExecArgument gives at least a pair of quotes, so the line is empty only before the first
  // argument and no separator gets lost.
  for (const auto& argument : arguments) line += (line.empty() ? "" : " ") + ExecArgument(argument);
  return line;
}

std::string FileUrl(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned, because isalnum must not get a negative value and the shift below must give an index
  // from 0 to 15.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c))
      url += static_cast<char>(c);
    else
      url += {'%', hex[c >> 4], hex[c & 15]};
  }
  return url;
}

// Writes a desktop entry file, replacing one of that name.
bool WriteDesktopEntry(const fs::path& file, const std::string& content) {
  std::error_code ec;
  // Removing the old entry first means that a symbolic link of that name is replaced, not written
  // through to its target. A failure here is not looked at; opening the file or setting its mode
  // then decides.
  fs::remove(file, ec);
  {
    std::ofstream entry(file, std::ios::binary | std::ios::trunc);
    entry << content;
    // Flushing brings a write error out while it can still be reported. A stream that never opened
    // fails here as well.
    if (!entry.flush()) return false;
  }
  // Mode 0755: desktops commonly expect the execute bit on an entry before they start it. The call
  // sets ec anew, so the result below speaks of this step alone.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                  ec);
  return !ec;
}

}  // namespace

bool SetAutostart(const std::string& valueName, const std::string& commandLine) {
  std::string configHome = EnvValue("XDG_CONFIG_HOME");
  if (configHome.empty()) configHome = EnvValue("HOME") + "/.config";
  const fs::path folder = fs::path(configHome) / "autostart";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return false;
  // The value name serves as both file name and shown name, so setting the same name again
  // replaces the earlier entry.
  return WriteDesktopEntry(folder / (valueName + ".desktop"),
                           "[Desktop Entry]\nType=Application\nName=" + DesktopValue(valueName) +
                               "\nExec=" + DesktopValue(ExecLine(SplitWindowsCommandLine(commandLine))) +
                               "\nX-GNOME-Autostart-enabled=true\n");
}

// A folder becomes a Link entry with a URL, anything else an Application entry with an Exec line.
// Without a desktop folder it returns quietly; only a failed write raises an error.
void CreateDesktopShortcut(const std::string& target, const std::string& name, const std::string& description,
                           const std::string& arguments, const std::string& workingFolder) {
  const std::string desktop = DesktopFolder();
  if (desktop.empty()) return;
  std::error_code ec;
  std::string content = "[Desktop Entry]\nName=" + DesktopValue(name) + "\n";
  if (fs::is_directory(PathFromUtf8(target), ec)) {
    content += "Type=Link\nURL=" + DesktopValue(FileUrl(target)) + "\nIcon=folder\n";
  } else {
    std::vector<std::string> command{target};
    if (!arguments.empty()) {
      // The arguments are given as Windows keeps them in a shortcut; the program is not among them.
      const auto split = SplitWindowsCommandLine("x " + arguments);
      // The x stood in the program's place during the split, so the first element is skipped and
      // only real arguments follow the target.
      command.insert(command.end(), split.begin() + 1, split.end());
    }
    content += "Type=Application\nExec=" + DesktopValue(ExecLine(command)) + "\n";
    if (!workingFolder.empty()) content += "Path=" + DesktopValue(workingFolder) + "\n";
  }
  if (!description.empty()) content += "Comment=" + DesktopValue(description) + "\n";
  if (!WriteDesktopEntry(fs::path(desktop) / (name + ".desktop"), content))
    throw EAppError("无法在桌面上创建快捷方式“" + name + "”");
}

}  // namespace lanqi
