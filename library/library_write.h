// Writing to the library while other technicians write too. A write is one transaction that
// takes no gap locks (so writes of different entries never wait for one another) and takes its
// entry's key row first, holding it to its end: a second write of the same key waits and then
// finds what the first stored. On a cluster, whose nodes lock only for themselves, two writes of
// the key through two nodes fail certification and the later one runs again; a large write is
// streamed to the other nodes in pieces as it runs, the key row in the first, so that a write of
// the key there waits for it instead of failing at the end, and no node holds a large file's
// write whole in memory. A deadlock (a certification failure is reported as one) or a lock wait
// that still happens runs the whole write again, a few times, before it is reported; with
// several servers so does a lost connection, on the next server, unless the record shows that
// the lost commit had been stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/db_connection.h"
#include "library/library_audit.h"

namespace lanqi {

// What identifies an entry for writing: name and platform, and the version number of a save
// (none for publishing, which replaces the newest entry of the name).
struct TEntryKey {
  std::string Name;
  std::optional<std::int64_t> VersionNum;
  std::string Platform;
};

// Runs write in one transaction holding key, recorded as one change of action, and commits it;
// write must start afresh each time it runs. waiting is called once when another program holds
// the key and this one waits for it.
void WriteLibrary(TDBConnection& connection, const TEntryKey& key, TAuditAction action,
                  const std::function<void()>& write, const std::function<void()>& waiting = {});

// An entry's title row as a write stores it.
struct TTitleRow {
  std::string Name;
  std::string VersionText;
  std::int64_t VersionNum = 0;
  std::string Platform;
  std::string FileName;
  bool Visible = true;  // for a new row: the program's own builds are stored hidden
};

// Updates the title row id (stamped with the server's time), or with id 0 inserts a new one;
// returns the row's key. Inside the caller's transaction.
std::int64_t WriteTitleRow(TDBConnection& connection, std::int64_t id, const TTitleRow& row);

// Deletes the entry swId with its tags and file, recording who did it; an entry already gone
// deletes nothing.
void DeleteEntry(TDBConnection& connection, std::int64_t swId);

}  // namespace lanqi
