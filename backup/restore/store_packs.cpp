/*
 * Counts the .pack files in a store's objects/pack folder and has git repack them once there are
 * enough.
 */
#include "backup/restore/store_packs.h"

#include <filesystem>

#include "core/utf8_path.h"

namespace lanqi {

namespace fs = std::filesystem;

void JoinStorePacks(const TWorkRepo& store) {
  int packs = 0;
  std::error_code ec;
  // A missing folder sets ec instead of throwing, so it counts as zero packs.
  for (fs::directory_iterator entry(PathFromUtf8(store.Folder()) / "objects" / "pack", ec), end;
       !ec && entry != end; entry.increment(ec))
    packs += entry->path().extension() == ".pack";
  // 31 packs return here; 32 are joined.
  if (packs < StorePacksJoined) return;
  (void)store.Run("git repack -a -d -q --window=0");
}

}  // namespace lanqi
