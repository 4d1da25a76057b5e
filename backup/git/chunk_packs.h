// The packs a run's chunks are written into. They stay packs until the backup is on the server:
// a push sends a pack's objects as they are, where it would deflate loose ones once more (for
// random bytes, the dearest step of a daily run). Then their objects become loose, the way the
// tool keeps them, so that the housekeeping deletes a chunk alone once no backup needs it. Each
// writer records its packs in a file of its own beside the repository, for the level its objects
// were written at.
#pragma once

#include <string>
#include <unordered_set>

#include "backup/git/work_repo.h"

namespace lanqi {

// The record of the packs of one writer: of chunks stored without compressing, or compressed.
std::string ChunkPacksRecord(const std::string& gitDir, bool stored);

// Makes loose what the recorded packs hold of needed (the rest goes with them) and removes the
// packs, each once its kept objects are all loose; a pack for which the disk lacks room stays
// until the next time. A failure leaves that pack as it was.
TGitResult LoosenChunkPacks(const TWorkRepo& repo, const std::string& gitDir,
                            const std::unordered_set<std::string>& needed);

}  // namespace lanqi
