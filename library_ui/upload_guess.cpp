#include "library_ui/upload_guess.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/app_def.h"
#include "core/text_utils.h"
#include "library/release_signature.h"
#include "library/software_rec.h"

namespace lanqi {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the next run of digits from pos on; 0 when there is none. A number too large for 32 bits
// is held at the largest one; the dialog clips it further to its box.
std::int64_t NextNumber(const std::string& text, std::size_t& pos) {
  while (pos < text.size() && !IsDigit(text[pos])) ++pos;
  if (pos >= text.size()) return 0;
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) value = std::min(limit, value * 10 + (text[pos] - '0'));
  return value;
}

}  // namespace

TUploadGuess GuessUploadInfo(const std::string& fileName) {
  const auto delimiter = fileName.find_last_of("/\\");
  const std::string name = delimiter == std::string::npos ? fileName : fileName.substr(delimiter + 1);
  const auto dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);

  TUploadGuess guess;
  auto cut = base.find('-');
  if (cut == std::string::npos) cut = base.find('_');
  if (cut == std::string::npos) cut = base.find('.');
  guess.Name = base.substr(0, cut);

  std::size_t pos = 0;
  guess.MainVer = NextNumber(base, pos);
  guess.SubVer = NextNumber(base, pos);
  guess.Rev = NextNumber(base, pos);

  if (SameTextAscii(ext, ".deb"))
    guess.PlatformIndex = 2;
  else if (SameTextAscii(ext, ".rpm"))
    guess.PlatformIndex = 3;
  else if (base.find("64") != std::string::npos)
    guess.PlatformIndex = 0;
  else
    guess.PlatformIndex = 1;
  return guess;
}

TUploadGuess GuessUploadOfFile(const std::string& path) {
  std::vector<TSignedEntry> entries = SignedEntriesOfFile(path);
  std::stable_partition(entries.begin(), entries.end(),
                        [](const TSignedEntry& entry) { return entry.Name != GetAdminEditionName(); });
  TUploadGuess guess = GuessUploadInfo(path);
  if (entries.empty()) return guess;
  const auto platform = std::find(TargetPlatforms.begin(), TargetPlatforms.end(), entries.front().Platform);
  if (platform != TargetPlatforms.end()) guess.PlatformIndex = static_cast<int>(platform - TargetPlatforms.begin());
  guess.Name = entries.front().Name;
  guess.MainVer = guess.SubVer = guess.Rev = 0;
  return guess;
}

}  // namespace lanqi
