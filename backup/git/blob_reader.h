// Reads the bytes of many blobs of a repository through one `git cat-file --batch`, as they are
// stored (no line-end or filter conversion), handing them over in pieces so that no blob is held
// whole. A blob missing from the repository fails alone; the others read on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backup/git/work_repo.h"

namespace lanqi {

class TProgramPipe;

class TBlobReader {
 public:
  explicit TBlobReader(const TWorkRepo& repo);
  ~TBlobReader();
  TBlobReader(const TBlobReader&) = delete;
  TBlobReader& operator=(const TBlobReader&) = delete;

  // Pieces of the blob in order; false stops the reading (it then returns false, problem empty).
  using TSink = std::function<bool(std::string_view piece)>;
  // False with the reason in problem when the blob could not be read whole.
  bool Read(const std::string& id, const TSink& sink, std::string& problem);
  // The whole blob, for small ones (a manifest).
  bool ReadWhole(const std::string& id, std::string& bytes, std::string& problem);

 private:
  bool Start(std::string& problem);
  // After a failure in the middle of a blob the reader cannot find the next one: it starts anew.
  void Drop();

  const TWorkRepo& FRepo;
  std::unique_ptr<TProgramPipe> FBatch;
};

}  // namespace lanqi
