// What the last reading of each chunked file found: its stamp and the manifest it made. A file
// whose stamp is unchanged since is not read again, as git does for the files it stores whole.
// Kept in the repository's own folder; a record that is lost only costs one more reading.
#pragma once

#include <map>
#include <string>

#include "platform/file_stamp.h"

namespace lanqi {

struct TChunkedFileRecord {
  TFileStamp Stamp;
  std::string Manifest;  // the id of the manifest the reading made
};

using TChunkedFileRecords = std::map<std::string, TChunkedFileRecord>;  // by path in the folder

TChunkedFileRecords ReadChunkedFileRecords(const std::string& gitDir);
bool WriteChunkedFileRecords(const std::string& gitDir, const TChunkedFileRecords& records);

}  // namespace lanqi
