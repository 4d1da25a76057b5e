/*
 * Turns git's progress output, arriving in pieces of any size, into the latest percent, and
 * separately reduces a finished output to its final lines. Feed gathers characters in FLine and
 * reads a line only once '\r' or '\n' ends it, so a number split between two pieces is not
 * misread.
 */
#include "backup/git/push_progress.h"

#include <charconv>

namespace lanqi {

namespace {

constexpr std::string_view WritingMark = "Writing objects:";

// The percent of one "Writing objects:  45% (450/1000)…" line, or -1.
int WritingPercent(std::string_view line) {
  const auto mark = line.find(WritingMark);
  if (mark == std::string_view::npos) return -1;
  std::string_view rest = line.substr(mark + WritingMark.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  int percent = -1;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), percent);
  // The end is checked before it is read, as the view has no terminator. "45% (450/1000)" gives
  // 45; a number without '%' gives -1.
  return error == std::errc() && end < rest.data() + rest.size() && *end == '%' ? percent : -1;
}

}  // namespace

int TPushProgress::Feed(std::string_view piece) {
  for (const char c : piece) {
    if (c != '\r' && c != '\n') {
      FLine += c;
      continue;
    }
    // Other lines give -1 and leave the last percent standing.
    if (const int percent = WritingPercent(FLine); percent >= 0) FPercent = percent;
    FLine.clear();
  }
  return FPercent;
}

std::string WithoutProgressUpdates(const std::string& output) {
  std::string kept;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + start, end - start);
    // What a line shows in the end is what follows its last carriage return.
    const auto lastReturn = line.find_last_of('\r', line.size() > 0 && line.back() == '\r' ? line.size() - 2 : line.npos);
    // "10%\r50%\r" keeps "50%\r": a return at the very end is passed over in the search, or
    // nothing would remain.
    if (lastReturn != std::string_view::npos) line.remove_prefix(lastReturn + 1);
    kept.append(line);
    if (end < output.size()) kept += '\n';
    start = end + 1;
  }
  return kept;
}

}  // namespace lanqi
