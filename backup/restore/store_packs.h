// This computer's store of a plan's backups gets a pack for each fetch (a listing that found new
// backups, a restore's missing objects), and git's own housekeeping never runs in it. Once the
// packs are many, they are joined into one, the server's deltas kept as they came (no search, so
// no memory beyond git's mapped windows). git keeps every object it got from the server in it,
// those of backups the server dropped since too.
#pragma once

#include "backup/git/work_repo.h"

namespace lanqi {

// The packs a store holds before they are joined.
inline constexpr int StorePacksJoined = 32;

// Joins the store's packs when there are StorePacksJoined or more; the store is as it was when
// that fails (the next listing tries again).
void JoinStorePacks(const TWorkRepo& store);

}  // namespace lanqi
