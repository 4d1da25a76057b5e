/*
 * Stores changed-file counts as plain text inside the store's folder, a line per commit. Writing
 * replaces the whole file with the records given, and reading accepts a line only when it parses,
 * so a damaged line merely leaves its commit without a count.
 */
#include "backup/restore/changed_files_cache.h"

#include <fstream>
#include <sstream>

#include "backup/protocol/backup_refs.h"
#include "backup/restore/backup_history.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

std::string CacheFile(const std::string& storeFolder) { return storeFolder + "/lanqi-changed-files"; }

}  // namespace

std::map<std::string, int> ReadChangedFileCounts(const std::string& storeFolder) {
  std::map<std::string, int> counts;
  std::ifstream file(PathFromUtf8(CacheFile(storeFolder)), std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string commit;
    int count = -1;
    // A torn line such as an id without its number is skipped; for a commit listed twice the later
    // line wins.
    if (fields >> commit >> count && IsObjectId(commit) && count >= 0) counts[commit] = count;
  }
  return counts;
}

void KeepChangedFileCounts(const std::string& storeFolder, const std::vector<TBackupRecord>& records) {
  std::string lines;
  for (const TBackupRecord& record : records) lines += record.Commit + " " + std::to_string(record.ChangedFiles) + "\n";
  // Only a convenience: a listing that cannot keep them counts again next time.
  (void)ReplaceFileWith(CacheFile(storeFolder), lines);
}

}  // namespace lanqi
