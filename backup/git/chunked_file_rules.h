// The rules of a work folder's repository that keep its chunked files out of git's own staging
// (its exclude file: the folder's .gitignore is the user's, and a copy of the folder must not
// carry them) and out of git's delta search (its attributes file), where chunks would only cost
// time and memory when packing or pushing; the attributes file also turns off every conversion
// and filter the folder's .gitattributes may ask for. Plain git reads both, so `git add` run by
// hand never stores a chunked file whole nor other bytes than the folder's.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

// Puts the rules for files (paths in the folder) first in the exclude file, in place of those
// written before; the user's own lines stay and, coming later, win. Puts the attribute rules last
// in the attributes file. False when it could not.
bool WriteChunkedFileRules(const std::string& gitDir, const std::vector<std::string>& files);

// How many lines those rules take at the top of the exclude file: a rule of a line up to this
// number is one of them.
int ChunkedFileRuleLines(const std::string& gitDir);
// Whether a rule that `git check-ignore -v` names (its file and line) is one of them; ruleLines
// as ChunkedFileRuleLines tells.
bool IsChunkedFileRule(const std::string& ruleFile, const std::string& line, int ruleLines);

// A rule that matches exactly the file at path.
std::string ExactPathRule(const std::string& path);

}  // namespace lanqi
