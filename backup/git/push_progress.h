// How far a `git push --progress` is, read from its output as it comes: the percent of its
// "Writing objects" lines, which git rewrites in place (ended by a carriage return).
#pragma once

#include <string>
#include <string_view>

namespace lanqi {

class TPushProgress {
 public:
  // The newest percent the output has told so far, or -1 when none yet.
  int Feed(std::string_view piece);

 private:
  std::string FLine;  // the part of the current line seen so far
  int FPercent = -1;
};

// The output without the lines that only counted up, for a message: each line as it stood last.
std::string WithoutProgressUpdates(const std::string& output);

}  // namespace lanqi
