// How many files each backup changed, as a store of a plan's backups read them: a commit's
// changes never change, so a listing reads the changes of the backups it has not counted yet
// alone, and a long history lists as fast as a short one. Kept beside the store's objects, one
// line a backup ("<commit> <count>").
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lanqi {

struct TBackupRecord;

// The counts kept for the store's backups; none when there is no file or it cannot be read.
std::map<std::string, int> ReadChangedFileCounts(const std::string& storeFolder);

// Keeps the counts of the backups listed (those of backups no longer listed go).
void KeepChangedFileCounts(const std::string& storeFolder, const std::vector<TBackupRecord>& records);

}  // namespace lanqi
