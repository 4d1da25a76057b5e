/*
 * Converts paths both ways over one table of drives, filled at construction and only read
 * afterwards. Towards Linux, the list and script forms cut out the single paths and hand each to
 * ToLinux; towards Windows, ArgumentToWindows finds the paths and ToWindows converts them. A path
 * on no known drive comes back as it was.
 */
#include "tests/posix_bridge/msys_paths.h"

#include <cctype>
#include <filesystem>

namespace lanqi::bridge {

namespace {

namespace fs = std::filesystem;

// The cast matters for UTF-8 text: isalpha is undefined for the negative values a plain char can
// hold.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool IsWindowsPath(const std::string& text) {
  return text.size() >= 3 && IsLetter(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

bool IsDrivePath(const std::string& text) {
  return text.size() >= 2 && text[0] == '/' && IsLetter(text[1]) && (text.size() == 2 || text[2] == '/');
}

// Two leading slashes mean a network name such as "//server/share", which is left alone.
bool IsPosixPath(const std::string& text) { return !text.empty() && text[0] == '/' && text.rfind("//", 0) != 0; }

// Where a word of a script may start: after these, a path is a word of its own.
bool StartsWord(const std::string& script, std::size_t at) {
  return at == 0 || std::string(" \t\n=;&|<>('\"").find(script[at - 1]) != std::string::npos;
}

}  // namespace

bool IsWindowsOrDrivePath(const std::string& text) { return IsWindowsPath(text) || IsDrivePath(text); }

TDriveMap TDriveMap::OfPrefix(const std::string& winePrefix) {
  std::vector<std::pair<char, std::string>> drives;
  std::error_code ec;
  // With ec given, a missing dosdevices folder yields no entries, hence a map without drives,
  // instead of an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(winePrefix) / "dosdevices", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 2 || name[1] != ':' || !IsLetter(name[0])) continue;
    // Resolves the drive's link to the real folder; a link that leads nowhere sets ec and its
    // drive is left out.
    const fs::path folder = fs::canonical(entry.path(), ec);
    if (!ec) drives.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))), folder.string());
  }
  return TDriveMap(std::move(drives));
}

// Only the letter asked for is made upper case, so FDrives must hold upper-case letters. The
// pointer leads into FDrives and is null for an unknown drive.
const std::string* TDriveMap::DriveFolder(char letter) const {
  for (const auto& [drive, folder] : FDrives)
    if (drive == std::toupper(static_cast<unsigned char>(letter))) return &folder;
  return nullptr;
}

std::string TDriveMap::ToLinux(const std::string& path) const {
  if (!IsWindowsOrDrivePath(path)) return path;
  const std::string* folder = DriveFolder(path[IsWindowsPath(path) ? 0 : 1]);
  if (!folder) return path;
  std::string rest = path.substr(2);  // "C:" and "/c" alike
  for (char& c : rest)
    if (c == '\\') c = '/';
  // A root drive adds nothing in front, or "Z:\tmp" would become "//tmp"; a bare "/z" has no rest
  // and becomes "/".
  if (*folder == "/") return rest.empty() ? "/" : rest;
  return *folder + rest;
}

std::string TDriveMap::ToWindows(const std::string& path) const {
  const std::pair<char, std::string>* best = nullptr;
  for (const auto& drive : FDrives) {
    const std::string& folder = drive.second;
    // The added slash keeps "/pfx/drive_c2" from counting as inside "/pfx/drive_c".
    const bool holds = folder == "/" || path == folder || path.rfind(folder + "/", 0) == 0;
    // The longest folder wins: "/pfx/drive_c/users" lies in both "/" and "/pfx/drive_c", and 12
    // characters beat 1, which gives "C:/users".
    if (holds && (!best || folder.size() > best->second.size())) best = &drive;
  }
  if (!best) return path;
  const std::string rest = best->second == "/" ? path : path.substr(best->second.size());
  return std::string(1, best->first) + ":" + (rest.empty() ? "/" : rest);
}

std::string TDriveMap::ListToLinux(const std::string& list) const {
  std::string converted;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semicolon = list.find(';', start);
    const std::string part = list.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
    // Empty parts are dropped, since an empty entry in a Linux PATH means the current folder.
    if (!part.empty()) converted += (converted.empty() ? "" : ":") + ToLinux(part);
    if (semicolon == std::string::npos) return converted;
    start = semicolon + 1;
  }
}

std::string TDriveMap::ScriptToLinux(const std::string& script) const {
  std::string out;
  // The quote character now open, or 0 outside quotes.
  char quote = 0;
  for (std::size_t i = 0; i < script.size();) {
    const char c = script[i];
    if (StartsWord(script, i) && IsWindowsOrDrivePath(script.substr(i, 3))) {
      // The path as the shell would read it: in single quotes up to the closing one (a quote
      // written as '\'' inside it goes on), in double quotes up to the closing one, bare up to a
      // blank or an operator.
      std::string path;
      std::size_t end = i;
      if (quote == '\'') {
        for (;;) {
          while (end < script.size() && script[end] != '\'') path += script[end++];
          if (script.compare(end, 4, "'\\''") != 0) break;
          path += '\'';
          end += 4;
        }
      } else {
        const std::string stops = quote == '"' ? "\"" : " \t\n;&|<>()'\"";
        while (end < script.size() && stops.find(script[end]) == std::string::npos) path += script[end++];
      }
      std::string linux = ToLinux(path);
      if (quote == '\'') {
        // Puts back the escapes that reading the path took out. Each replacement is four
        // characters long, and stepping over it keeps its own quotes from being found again.
        for (std::size_t at = 0; (at = linux.find('\'', at)) != std::string::npos; at += 4) linux.replace(at, 1, "'\\''");
      }
      out += linux;
      // Stops at the closing quote rather than after it, so the next round copies it and resets
      // quote.
      i = end;
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote == c) {
      quote = 0;
    } else if (quote != '\'' && c == '\\' && i + 1 < script.size()) {
      // Copies an escaped character with its backslash, so that \" does not open or close a quote.
      // In single quotes a backslash is plain text.
      out += script.substr(i, 2);
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string TDriveMap::ArgumentToWindows(const std::string& argument) const {
  if (IsPosixPath(argument)) {
    // A list of paths ("/a:/b") becomes a Windows list.
    std::string converted;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = argument.find(':', start);
      const std::string part = argument.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      // One part that is no POSIX path makes the whole a single path: "/tmp/a:b" becomes
      // "Z:/tmp/a:b".
      if (!IsPosixPath(part)) return ToWindows(argument);
      converted += (start == 0 ? "" : ";") + ToWindows(part);
      if (colon == std::string::npos) return converted;
      start = colon + 1;
    }
  }
  const std::size_t equals = argument.find('=');
  // The value starts with a slash, so the call goes only one level deep; it lets "--opt=/a:/b"
  // become "--opt=Z:/a;Z:/b".
  if (argument.rfind("-", 0) == 0 && equals != std::string::npos && IsPosixPath(argument.substr(equals + 1)))
    return argument.substr(0, equals + 1) + ArgumentToWindows(argument.substr(equals + 1));
  return argument;
}

}  // namespace lanqi::bridge
