/*
 * Walks /proc and matches each process's command line against a program name and the wanted parts,
 * then discards zombies.
 */
#include "tests/support/named_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace lanqi::test {

namespace {

namespace fs = std::filesystem;

bool IsZombie(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  // No readable stat means the process ended during the walk, so it counts as not running.
  if (!std::getline(stat, line)) return true;
  // The line reads "42 (name) S ...", and the name may itself hold spaces or parentheses; the
  // state follows the last ')' and a space.
  const auto close = line.rfind(')');
  return close == std::string::npos || (line.size() > close + 2 && line[close + 2] == 'Z');
}

}  // namespace

bool NamedProcessRunning(const std::string& program, const std::vector<std::string>& parts) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string commandLine{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Arguments are separated by NUL bytes, so the first one names the program.
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    if (fs::path(first).filename().string() != program) continue;
    bool named = true;
    for (const std::string& part : parts) named = named && commandLine.find(part) != std::string::npos;
    if (named && !IsZombie(entry.path())) return true;
  }
  return false;
}

}  // namespace lanqi::test
