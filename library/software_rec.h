// One entry of the software library in memory: its title row, ordered tags and a local file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/db_connection.h"
#include "core/user_port.h"

namespace lanqi {

class TDBQuery;

// The platform names, in the order the windows offer them.
inline constexpr std::array<const char*, 4> TargetPlatforms = {"Win64", "Win32", "Ubuntu/Debian", "其它Linux"};

// Progress of a transfer: a text and a whole-number percentage, called between parts.
using TProgressEvent = std::function<void(const std::string& text, int percent)>;

class TSoftwareRec {
 public:
  TSoftwareRec() = default;
  virtual ~TSoftwareRec() = default;
  TSoftwareRec(const TSoftwareRec&) = default;
  TSoftwareRec& operator=(const TSoftwareRec&) = default;

  // The newest entry of name and platform (versionText empty) or the one with that version text;
  // sw_id stays 0 when nothing matches.
  static std::unique_ptr<TSoftwareRec> CreateFind(TDBConnection& connection, const std::string& name,
                                                  const std::string& versionText, const std::string& platform);

  std::int64_t sw_id = 0;
  std::string sw_name;
  std::string file_name;
  std::int64_t main_ver = 0;
  std::int64_t sub_ver = 0;
  std::int64_t rev = 0;
  std::string target_platform;
  std::vector<std::string> tags;
  std::string local_file;

  void Clear();
  void Assign(const TSoftwareRec& other) { *this = other; }
  std::unique_ptr<TSoftwareRec> Clone() const { return std::make_unique<TSoftwareRec>(*this); }
  // Trims blanks and control characters at both ends; an empty result, or a tag already there
  // in another letter case, adds nothing.
  void AddTag(const std::string& tag);
  void ClearTags() { tags.clear(); }
  void SetVersion(std::int32_t major, std::int32_t minor, std::int32_t revision);
  std::int64_t VersionNum() const;
  void SetVersionNum(std::int64_t number);
  std::string VersionText() const;

  bool LoadById(TDBConnection& connection, std::int64_t id);
  // Whether saving updates a stored entry: known key, or same name, version number and platform.
  bool LocateExisting(TDBConnection& connection);
  // Stores the entry, its tags and (with local_file set) its file in one transaction, side by
  // side with other technicians' saves: a save of the same name, version and platform waits for
  // theirs and then updates the entry they stored.
  void Save(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress = {});
  void UploadFile(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress = {});
  void DownloadFile(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress = {});

 private:
  void SaveInTransaction(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress,
                         const std::string& versionText, std::int64_t versionNum);
  // Fills the fields from the current row of a software_title query and loads the tags.
  void FillFromTitleRow(TDBConnection& connection, const TDBQuery& query);
  void LoadTags(TDBConnection& connection);
};

}  // namespace lanqi
