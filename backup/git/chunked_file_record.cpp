/*
 * Saves and loads the stamps and manifest ids of chunked files as one flat run of NUL-ended
 * fields. The writer and the reader share nothing but the order of the six fields, so a change to
 * one needs the same change in the other.
 */
#include "backup/git/chunked_file_record.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "backup/git/git_path_lists.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

constexpr const char* RecordFile = "/lanqi-chunked-files";
// A record is six NUL-ended fields: path, size, the two times, identity, manifest.
constexpr std::size_t Fields = 6;

}  // namespace

// A file that is absent or cannot be opened gives no text and so no records.
TChunkedFileRecords ReadChunkedFileRecords(const std::string& gitDir) {
  std::ifstream file(PathFromUtf8(gitDir + RecordFile), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<std::string> fields = SplitNul(text.str());
  TChunkedFileRecords records;
  // An incomplete record at the end is ignored: 13 fields give two records.
  for (std::size_t i = 0; i + Fields <= fields.size(); i += Fields) {
    TChunkedFileRecord record;
    try {
      record.Stamp = {true, std::stoull(fields[i + 1]), std::stoll(fields[i + 2]), std::stoll(fields[i + 3]), fields[i + 4]};
    } catch (const std::exception&) {
      return {};  // a damaged record: every file is read again
    }
    record.Manifest = fields[i + 5];
    records[fields[i]] = record;
  }
  return records;
}

// A path cannot contain NUL, so names with spaces, tabs or line feeds need no escaping. The file
// is replaced whole: records not passed in are gone.
bool WriteChunkedFileRecords(const std::string& gitDir, const TChunkedFileRecords& records) {
  std::string text;
  for (const auto& [name, record] : records)
    for (const std::string& field : {name, std::to_string(record.Stamp.Size), std::to_string(record.Stamp.Modified),
                                     std::to_string(record.Stamp.Changed), record.Stamp.Identity, record.Manifest})
      text += field + '\0';
  return ReplaceFileWith(gitDir + RecordFile, text);
}

}  // namespace lanqi
