// Writes the chunks of big files into the repository: git fast-import for a whole run, fed the
// chunks as they are cut, so no chunk needs a process of its own and no file is ever held whole
// in memory. Chunks that would not shrink go to a fast-import of their own that stores them
// without compressing (deflating random bytes costs more time than anything else of a backup);
// so at most two processes a run. A chunk the repository holds already (its id computed here,
// asked of one `git cat-file --batch-check`) is not sent at all, so an unchanged chunk costs
// neither space nor git's time. fast-import's pack is kept as it is until a push has sent it
// without compressing anything again (then its chunks become loose: chunk_packs.h). The ids of
// what was written are known once the writer ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/chunks/chunk_manifest.h"
#include "backup/chunks/file_chunks.h"
#include "backup/git/work_repo.h"

namespace lanqi {

class TProgramPipe;

// A file as it was read: its manifest, and the marks of its chunks and manifest in the writer.
struct TReadFile {
  enum class TOutcome { Read, Changed, Unreadable, Failed } Outcome = TOutcome::Failed;
  std::string Problem;     // why it failed
  TFileStamp Stamp;        // before the read, and the same after it when Read
  TChunkManifest Manifest;
  std::vector<std::uint64_t> ChunkMarks;
  std::uint64_t ManifestMark = 0;
};

class TChunkWriter {
 public:
  TChunkWriter(const TWorkRepo& repo, const std::string& gitDir);
  ~TChunkWriter();
  TChunkWriter(const TChunkWriter&) = delete;
  TChunkWriter& operator=(const TChunkWriter&) = delete;

  // Reads the file at fullPath, cuts it, and writes its chunks and manifest. A file whose stamp
  // differs after the read (written to meanwhile) comes back Changed.
  TReadFile Write(const std::string& fullPath, const TReadProgress& progress);
  // Ends the writing; failed (with git's message) when the chunks did not all reach the
  // repository. Then Id gives the object of each mark.
  TGitResult Finish();
  const std::string& Id(std::uint64_t mark) const;

 private:
  struct TImport {
    std::unique_ptr<TProgramPipe> Pipe;
    std::string MarksFile;
  };
  enum TKind { Stored, Compressed };

  bool WriteBlob(std::string_view bytes, std::uint64_t& mark, std::string& problem);
  bool Holds(const std::string& id);
  std::string WriteFailure(TImport& import);

  const TWorkRepo& FRepo;
  std::string FGitDir;
  TImport FImports[2];
  std::unique_ptr<TProgramPipe> FPresence;  // cat-file --batch-check; none once it failed
  bool FPresenceFailed = false;
  std::uint64_t FLastMark = 0;
  std::map<std::uint64_t, std::string> FIds;
};

}  // namespace lanqi
