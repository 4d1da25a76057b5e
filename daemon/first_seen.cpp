#include "daemon/first_seen.h"

#include <charconv>
#include <exception>
#include <sstream>

#include "platform/data_files.h"

namespace lanqi {

namespace {

constexpr int FileWaitMilliseconds = 2000;

}  // namespace

TFirstSeenPlans::TFirstSeenPlans(const std::string& dataDir) : FPath(dataDir + "/deskguard_first_seen.txt") {
  try {
    TDataFile file(FPath, FileWaitMilliseconds);
    std::istringstream lines(file.Read().value_or(""));
    // One plan a line: the date-time, a tab, the user name.
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      double seen = 0;
      if (tab == std::string::npos || std::from_chars(line.data(), line.data() + tab, seen).ec != std::errc()) continue;
      FSeen[line.substr(tab + 1)] = seen;
    }
  } catch (const std::exception&) {
    // Without the file each plan counts as seen from now, as on the daemon's first start.
  }
}

double TFirstSeenPlans::FirstSeen(const std::string& user, double now) {
  const auto [entry, added] = FSeen.try_emplace(user, now);
  FChanged = FChanged || added;
  return entry->second;
}

void TFirstSeenPlans::KeepOnly(const std::set<std::string>& users) {
  for (auto entry = FSeen.begin(); entry != FSeen.end();)
    if (users.count(entry->first)) {
      ++entry;
    } else {
      entry = FSeen.erase(entry);
      FChanged = true;
    }
  if (FChanged) Save();
}

void TFirstSeenPlans::Save() {
  std::string text;
  for (const auto& [user, seen] : FSeen) {
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, seen).ptr;
    text += std::string(number, end) + "\t" + user + "\n";
  }
  try {
    TDataFile file(FPath, FileWaitMilliseconds);
    if (text.empty())
      file.Delete();
    else
      file.Replace({text});
    FChanged = false;
  } catch (const std::exception&) {
    // Tried again with the next change of the plans.
  }
}

}  // namespace lanqi
