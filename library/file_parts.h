// File bytes in the library: consecutive parts of 1 MiB per entry, numbered from 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "library/db_connection.h"
#include "library/safe_file_writer.h"

namespace lanqi {

inline constexpr std::size_t FilePartSize = 1048576;

// The last component of a stored file name, which may come from any system (after "/" or "\").
std::string LastPathComponent(const std::string& storedName);

// Called after each part with the bytes done so far and the whole size.
using TPartProgress = std::function<void(std::uint64_t done, std::uint64_t size)>;

// Replaces the stored parts of the entry by the bytes of the file, one insert per part, and its
// size and SHA-256, inside the caller's transaction. A file that cannot be read whole is an error.
void StoreFileParts(TDBConnection& connection, std::int64_t swId, const std::filesystem::path& file,
                    const TPartProgress& afterPart = {});

// Deletes the stored parts of the entry, inside the caller's transaction, a few parts a
// statement: a cluster sends each statement to the other nodes as one piece, and a deleted
// part's bytes go with it.
void DeleteFileParts(TDBConnection& connection, std::int64_t swId);

// What is stored of an entry's file: its size, and its SHA-256 when it was stored with one
// (empty otherwise).
struct TStoredFile {
  std::uint64_t Size = 0;
  std::string Sha256;
};
TStoredFile ReadStoredFile(TDBConnection& connection, std::int64_t swId);

// The number of stored parts of the entry.
std::int64_t CountFileParts(TDBConnection& connection, std::int64_t swId);

// Writes the stored parts of the entry, in order, into writer, which the caller commits once
// its transaction has ended well, so a failure leaves any earlier file as it was. Parts that are
// missing, out of order or of the wrong size are an error, and so is a file whose size or
// SHA-256 differs from the stored ones. afterPart gets the parts done and expectedParts.
void WriteFilePartsTo(TDBConnection& connection, std::int64_t swId, TSafeFileWriter& writer,
                      std::optional<std::int64_t> expectedParts, const TPartProgress& afterPart = {});

}  // namespace lanqi
