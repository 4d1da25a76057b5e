/*
 * Loads the whole file into a map once, answers from the map, and writes the map back as a whole.
 * The file is opened only inside the constructor and SaveChanges; in between, changes live in
 * memory and FChanged records that a write is due.
 */
#include "backup/store/user_times.h"

#include <charconv>
#include <exception>
#include <sstream>

#include "platform/data_files.h"

namespace lanqi {

namespace {

constexpr int FileWaitMilliseconds = 2000;

}  // namespace

TUserTimes::TUserTimes(std::string path) : FPath(std::move(path)) {
  try {
    TDataFile file(FPath, FileWaitMilliseconds);
    std::istringstream lines(file.Read().value_or(""));
    // One user a line: the date-time, a tab, the user name.
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first tab, so a user name may itself contain tabs. A line without a tab or a
      // leading number is skipped, and of two lines for one user the later wins.
      const auto tab = line.find('\t');
      double time = 0;
      if (tab == std::string::npos || std::from_chars(line.data(), line.data() + tab, time).ec != std::errc()) continue;
      FTimes[line.substr(tab + 1)] = time;
    }
  } catch (const std::exception&) {
    // Read as empty: the daemon then starts over as on its first start.
  }
}

std::optional<double> TUserTimes::Find(const std::string& user) const {
  const auto entry = FTimes.find(user);
  if (entry == FTimes.end()) return std::nullopt;
  return entry->second;
}

void TUserTimes::Set(const std::string& user, double time) {
  auto [entry, added] = FTimes.try_emplace(user, time);
  // Compares before the assignment below, so setting the same time again causes no write.
  FChanged = FChanged || added || entry->second != time;
  entry->second = time;
}

void TUserTimes::KeepOnly(const std::set<std::string>& users) {
  for (auto entry = FTimes.begin(); entry != FTimes.end();)
    if (users.count(entry->first)) {
      ++entry;
    } else {
      entry = FTimes.erase(entry);
      FChanged = true;
    }
}

void TUserTimes::SaveChanges() {
  if (!FChanged) return;
  std::string text;
  for (const auto& [user, time] : FTimes) {
    char number[32];
    // Gives the shortest text that reads back as exactly the same double, at most 24 characters.
    const auto end = std::to_chars(number, number + sizeof number, time).ptr;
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
    // FChanged stays: written with the next save.
  }
}

}  // namespace lanqi
