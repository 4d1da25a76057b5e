#include "backup/git/chunked_file_rules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backup/chunks/chunked_path.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

constexpr const char* BlockStart = "# lanqi: files stored in chunks, begin";
constexpr const char* BlockEnd = "# lanqi: files stored in chunks, end";

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  // A missing file gives no lines, like an empty one; in binary mode a '\r' stays part of its
  // line.
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return ReplaceFileWith(PathToUtf8(path), text);
}

// The number of lines our block takes at the top of the exclude file (0 when it has none).
std::size_t BlockLength(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.front() != BlockStart) return 0;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == BlockEnd) return i + 1;
  // A start mark without its end mark counts as no block, so the lines after it are kept rather
  // than dropped.
  return 0;
}

// The attributes file wins over every .gitattributes of the folder, and its last lines over its
// earlier ones: ours come last. Every conversion and filter is off for all paths, so that the
// backups (and plain git in the folder) store the bytes as they are in the folder; chunk trees
// stay out of the delta search.
bool WriteAttributeRules(const std::string& gitDir) {
  const fs::path path = PathFromUtf8(gitDir + "/info/attributes");
  const std::vector<std::string> rules{"* -text -eol -filter -ident -working-tree-encoding",
                                       std::string("**/*") + ChunkTreeMark + "/** -delta"};
  const std::vector<std::string> old = ReadLines(path);
  std::vector<std::string> lines = old;
  std::erase_if(lines, [&](const std::string& line) { return std::ranges::find(rules, line) != rules.end(); });
  lines.insert(lines.end(), rules.begin(), rules.end());
  return lines == old || WriteLines(path, lines);
}

}  // namespace

std::string ExactPathRule(const std::string& path) {
  // The leading slash ties the rule to the top folder; without it a bare name would match in
  // subfolders too. For example "a [1].txt" becomes "/a \[1].txt".
  std::string rule = "/";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // Wildcards and the escape itself are taken literally; a trailing blank would be dropped.
    if (c == '*' || c == '?' || c == '[' || c == '\\' || (c == ' ' && i + 1 == path.size())) rule += '\\';
    rule += c;
  }
  return rule;
}

bool WriteChunkedFileRules(const std::string& gitDir, const std::vector<std::string>& files) {
  const fs::path path = PathFromUtf8(gitDir + "/info/exclude");
  std::vector<std::string> old = ReadLines(path);
  std::vector<std::string> lines{BlockStart, std::string("*") + ChunkTreeMark, std::string("*") + EscapedNameMark};
  for (const std::string& file : files) lines.push_back(ExactPathRule(file));
  lines.push_back(BlockEnd);
  lines.insert(lines.end(), old.begin() + static_cast<std::ptrdiff_t>(BlockLength(old)), old.end());
  if (lines != old && !WriteLines(path, lines)) return false;
  return WriteAttributeRules(gitDir);
}

int ChunkedFileRuleLines(const std::string& gitDir) {
  return static_cast<int>(BlockLength(ReadLines(PathFromUtf8(gitDir + "/info/exclude"))));
}

bool IsChunkedFileRule(const std::string& ruleFile, const std::string& line, int ruleLines) {
  // Git counts lines from 1, so with ruleLines 0 (no block) no rule qualifies.
  return ruleFile.ends_with("info/exclude") && std::atoi(line.c_str()) <= ruleLines;
}

}  // namespace lanqi
