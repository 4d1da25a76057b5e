#include "backup/git/chunk_packs.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/git/pack_index.h"
#include "backup/protocol/backup_refs.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Where a pack's objects are written loose first: git leaves out of a repository's loose objects
// whatever one of its packs holds, so they are written apart and moved in.
constexpr const char* LooseningFolder = "lanqi-loosening";

enum class TLoosened { Done, NoRoom, Failed };

// A record's line is fast-import's: "<path of the pack>:" and the commits it wrote into it.
std::string PackName(const std::string& line) {
  const std::string path = line.substr(0, line.rfind(':'));
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  constexpr std::string_view prefix = "pack-", suffix = ".pack";
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      !IsObjectId(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())))
    return "";
  return name;
}

TLoosened LoosenPack(const TWorkRepo& repo, const fs::path& gitDir, const std::string& name, bool stored,
                     const std::unordered_set<std::string>& needed, TGitResult& failure) {
  const fs::path objects = gitDir / "objects", index = fs::path(objects / "pack" / name).replace_extension(".idx");
  const TPackIndex read = ReadPackIndex(PathToUtf8(index));
  // Gone already (nothing needed it), or not one this can read: the packs' own rules take it.
  if (!read.Read) return TLoosened::Done;
  std::error_code ec;
  if (fs::space(objects, ec).available < read.PackBytes + HousekeepingDiskMargin || ec) return TLoosened::NoRoom;
  const fs::path apart = gitDir / LooseningFolder;
  RemoveFolderTree(PathToUtf8(apart));
  fs::create_directories(apart, ec);
  // The objects are written at the level of the writer that made the pack: random bytes are
  // not deflated once more.
  const TGitResult unpacked = repo.Run(std::string("d=$(git rev-parse --git-dir) && GIT_OBJECT_DIRECTORY=\"$d/") +
                                       LooseningFolder + "\" git -c core.compression=" + (stored ? "0" : "-1") +
                                       " unpack-objects -q < \"$d/objects/pack/" + name + "\"");
  if (!unpacked) {
    failure = unpacked;
    return TLoosened::Failed;
  }
  for (const TPackedObject& object : read.Objects) {
    if (!needed.contains(object.Id)) continue;
    const fs::path file = fs::path(object.Id.substr(0, 2)) / object.Id.substr(2), loose = objects / file;
    if (fs::exists(loose, ec)) continue;
    fs::create_directories(loose.parent_path(), ec);
    fs::rename(apart / file, loose, ec);
    if (ec) {
      failure = TGitResult::Failure("无法把\"" + PathToUtf8(apart / file) + "\"移到\"" + PathToUtf8(loose) +
                                    "\"：" + ErrorCodeText(ec));
      return TLoosened::Failed;
    }
  }
  RemovePackFiles(PathToUtf8(index));
  RemoveFolderTree(PathToUtf8(apart));
  return TLoosened::Done;
}

}  // namespace

std::string ChunkPacksRecord(const std::string& gitDir, bool stored) {
  return gitDir + (stored ? "/lanqi-chunk-packs-stored" : "/lanqi-chunk-packs");
}

TGitResult LoosenChunkPacks(const TWorkRepo& repo, const std::string& gitDir,
                            const std::unordered_set<std::string>& needed) {
  TGitResult failure = TGitResult::Done("");
  for (const bool stored : {true, false}) {
    const std::string record = ChunkPacksRecord(gitDir, stored);
    std::string lines;
    {
      std::ifstream file(PathFromUtf8(record), std::ios::binary);
      if (!file) continue;
      lines.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // A pack that stays (no room, or it failed) stays recorded for the next time.
    std::string left;
    for (const std::string& line : SplitNonEmpty(lines, '\n')) {
      const std::string name = PackName(TrimBlanksAndControls(line));
      if (name.empty()) continue;
      if (!failure || LoosenPack(repo, PathFromUtf8(gitDir), name, stored, needed, failure) != TLoosened::Done)
        left += line + "\n";
    }
    std::error_code ec;
    if (left.empty())
      fs::remove(PathFromUtf8(record), ec);
    else if (left != lines && !ReplaceFileWith(record, left) && failure)
      failure = TGitResult::Failure("无法写入\"" + record + "\"");
  }
  return failure;
}

}  // namespace lanqi
