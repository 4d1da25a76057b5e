// A small file of the data folder that keeps one date-time per user, for what the daemon must
// remember across its restarts. Written only by the daemon; others may read it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace lanqi {

class TUserTimes {
 public:
  // Reads the file; a missing or unreadable file starts empty.
  explicit TUserTimes(std::string path);

  std::optional<double> Find(const std::string& user) const;
  void Set(const std::string& user, double time);
  // Forgets the users not in users.
  void KeepOnly(const std::set<std::string>& users);
  // Writes the file when anything changed (deletes it when empty); a failed write is tried
  // again with the next save.
  void SaveChanges();

 private:
  std::string FPath;
  std::map<std::string, double> FTimes;
  bool FChanged = false;
};

}  // namespace lanqi
