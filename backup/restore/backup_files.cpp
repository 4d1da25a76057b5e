#include "backup/restore/backup_files.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "backup/chunks/chunk_manifest.h"
#include "backup/chunks/chunked_path.h"
#include "backup/git/blob_reader.h"
#include "backup/git/failure_advice.h"
#include "backup/git/missing_objects.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/digest.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// What git prints starts after this mark; a login profile's greeting comes before it.
constexpr char StartMark = '\x01';
constexpr const char* PrintStartMark = "printf '\\001' && ";

std::string AfterStartMark(const std::string& output) {
  const auto start = output.find(StartMark);
  return start == std::string::npos ? std::string() : output.substr(start + 1);
}

// "MODE TYPE ID<TAB>PATH" of "ls-tree"; plain files and links are taken, their sizes still unknown.
bool ParseTreeEntry(const std::string& entry, TBackupFile& file) {
  const auto tab = entry.find('\t');
  if (tab == std::string::npos) return false;
  std::istringstream fields(entry.substr(0, tab));
  std::string mode, type, id;
  if (!(fields >> mode >> type >> id) || type != "blob") return false;
  if (mode != "100644" && mode != "100755" && mode != "100664" && mode != "120000") return false;
  file.Path = entry.substr(tab + 1);
  file.Executable = mode == "100755";
  file.Link = mode == "120000";
  file.Blob = id;
  return !file.Path.empty();
}

bool IsChunk(const TBackupFile& entry) {
  const std::string part = ReadStoredPath(entry.Path).ChunkPart;
  return !part.empty() && part != ManifestEntryName;
}

// The sizes of the entries that are no chunks (a chunked file's size is its manifest's), after
// one fetch of those a partial copy lacks: a listing never reads a chunk. An entry whose bytes
// the repository lacks keeps size 0 (its restore then fails alone).
TGitResult ReadEntrySizes(const TWorkRepo& repo, std::vector<TBackupFile>& entries) {
  std::vector<std::string> ids;
  std::string list;
  for (const TBackupFile& entry : entries)
    if (!IsChunk(entry)) {
      ids.push_back(entry.Blob);
      list += entry.Blob + "\n";
    }
  if (TMissingFetch fetched = FetchMissingObjects(repo, ids); !fetched.Step)
    return TGitResult::Failure("无法从服务器取回这个备份的文件清单：" + AdvisedWords(LastLine(fetched.Step.Output)));
  if (ids.empty()) return TGitResult::Done("");
  // "ID SIZE", or "ID missing"; one line an id, in order.
  const TGitResult sized =
      repo.RunWithInput(std::string(PrintStartMark) + "git cat-file --batch-check='%(objectname) %(objectsize)'", list);
  if (!sized) return sized;
  std::map<std::string, std::uint64_t> sizes;
  std::istringstream lines(AfterStartMark(sized.Output));
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    std::uint64_t size = 0;
    if (space == std::string::npos) continue;
    const auto [end, error] = std::from_chars(line.data() + space + 1, line.data() + line.size(), size);
    if (error == std::errc()) sizes[line.substr(0, space)] = size;
  }
  for (TBackupFile& entry : entries)
    if (const auto found = sizes.find(entry.Blob); found != sizes.end()) entry.Size = found->second;
  return sized;
}

// A link is the same when a link that points at the same place is there.
TFileState LinkState(const fs::path& path, const std::string& target) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return TFileState::Missing;
  const std::string now = PathToUtf8(path);
  return IsLinkEntry(now) && LinkTarget(now) == target ? TFileState::Same : TFileState::Changed;
}

// Where each link of the backup points, read through one git; a target that cannot be read
// stays empty (its restore then fails alone).
void ReadLinkTargets(const TWorkRepo& repo, std::vector<TBackupFile>& files) {
  std::unique_ptr<TBlobReader> reader;
  for (TBackupFile& file : files) {
    if (!file.Link) continue;
    if (!reader) reader = std::make_unique<TBlobReader>(repo);
    std::string problem;
    if (!reader->ReadWhole(file.Blob, file.LinkTarget, problem)) file.LinkTarget.clear();
  }
}

TFileState StateBySize(const fs::path& path, std::uint64_t size) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return TFileState::Missing;
  if (!fs::is_regular_file(status) || fs::file_size(path, ec) != size || ec) return TFileState::Changed;
  return TFileState::Same;
}

// Files of equal size are the same when git hashes their bytes, unfiltered, to the stored id.
bool CompareBytes(const TWorkRepo& repo, const fs::path& folder, std::vector<TBackupFile*>& candidates,
                  std::string& output) {
  std::vector<TBackupFile*> hashed;
  std::string list;
  for (TBackupFile* file : candidates) {
    const std::string path = PathToUtf8(folder / PathFromUtf8(file->Path));
    if (path.find('\n') != std::string::npos) {
      file->State = TFileState::Changed;  // a name the list cannot carry: restoring it is harmless
      continue;
    }
    list += path + "\n";
    hashed.push_back(file);
  }
  if (hashed.empty()) return true;
  const TGitResult hashedIds =
      repo.RunWithInput(std::string(PrintStartMark) + "git hash-object --no-filters --stdin-paths", list);
  output = hashedIds.Output;
  if (!hashedIds) return false;
  const auto ids = SplitNonEmpty(AfterStartMark(hashedIds.Output), '\n');
  if (ids.size() != hashed.size()) return false;
  for (std::size_t i = 0; i < hashed.size(); ++i)
    if (TrimBlanksAndControls(ids[i]) != hashed[i]->Blob) hashed[i]->State = TFileState::Changed;
  return true;
}

// The entries of a chunk tree become the one file they stand for, its size and digest from its
// manifest (read through one git); names that were escaped for storing read back as they are.
// A chunk tree without a manifest is no chunked file: its entries stay what they are.
std::vector<TBackupFile> JoinChunkedFiles(const TWorkRepo& repo, const std::vector<TBackupFile>& entries) {
  std::vector<TBackupFile> files;
  std::map<std::string, std::size_t> chunkedAt;  // path → index in files
  std::vector<TBackupFile> treeEntries;
  for (const TBackupFile& entry : entries) {
    const TStoredPath stored = ReadStoredPath(entry.Path);
    if (stored.ChunkPart.empty()) {
      files.push_back(entry);
      files.back().Path = stored.Path;
      continue;
    }
    auto [at, added] = chunkedAt.try_emplace(stored.Path, files.size());
    if (added) {
      files.emplace_back();
      files.back().Path = stored.Path;
      files.back().Chunked = true;
    }
    TBackupFile& file = files[at->second];
    if (stored.ChunkPart == ManifestEntryName)
      file.Blob = entry.Blob;
    else
      file.Chunks.push_back(entry.Blob);
    treeEntries.push_back(entry);
  }
  TBlobReader reader(repo);
  std::vector<TBackupFile> notChunked;
  for (TBackupFile& file : files) {
    if (!file.Chunked) continue;
    if (file.Blob.empty()) {
      // Not what this program stores: its entries as they are.
      for (const TBackupFile& entry : treeEntries)
        if (ReadStoredPath(entry.Path).Path == file.Path) notChunked.push_back(entry);
      file.Path.clear();
      continue;
    }
    std::string text, problem;
    const auto manifest = reader.ReadWhole(file.Blob, text, problem) ? ParseChunkManifest(text) : std::nullopt;
    // A manifest that cannot be read or does not fit its chunks leaves the digest empty: such a
    // file is listed, and its restore fails alone.
    if (manifest && manifest->Chunks == file.Chunks.size()) {
      file.Size = manifest->Size;
      file.Sha256 = manifest->Sha256;
    }
  }
  std::erase_if(files, [](const TBackupFile& file) { return file.Path.empty(); });
  files.insert(files.end(), notChunked.begin(), notChunked.end());
  return files;
}

std::string Sha256OfFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  TSha256 digest;
  std::vector<char> buffer(1 << 20);
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
    digest.Update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
  return file.bad() ? std::string() : digest.HexDigest();
}

}  // namespace

TBackupFiles ReadBackupFiles(const TWorkRepo& repo, const std::string& commit, const std::string& folderNow) {
  TBackupFiles result;
  result.RepoFolder = repo.Folder();
  const TGitResult listed = repo.Run(std::string(PrintStartMark) + "git ls-tree -r -z --full-tree " + ShellQuote(commit));
  result.Output = listed.Output;
  if (!listed) return result;
  const std::string listing = AfterStartMark(result.Output);
  std::vector<TBackupFile> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = listing.find('\0', start)) != std::string::npos; start = end + 1) {
    TBackupFile file;
    if (ParseTreeEntry(listing.substr(start, end - start), file)) entries.push_back(std::move(file));
  }
  if (const TGitResult sized = ReadEntrySizes(repo, entries); !sized) {
    result.Output = sized.Output;
    return result;
  }
  result.Files = JoinChunkedFiles(repo, entries);
  ReadLinkTargets(repo, result.Files);
  std::vector<TBackupFile*> sameSize;
  const fs::path folder = PathFromUtf8(folderNow);
  for (auto& file : result.Files) {
    if (file.Link) {
      file.State = LinkState(folder / PathFromUtf8(file.Path), file.LinkTarget);
      continue;
    }
    file.State = StateBySize(folder / PathFromUtf8(file.Path), file.Size);
    if (file.State != TFileState::Same) continue;
    if (file.Chunked)
      file.State = Sha256OfFile(folder / PathFromUtf8(file.Path)) == file.Sha256 ? TFileState::Same : TFileState::Changed;
    else
      sameSize.push_back(&file);
  }
  std::string output;
  if (!CompareBytes(repo, folder, sameSize, output)) {
    result.Output = output;
    return result;
  }
  result.Read = true;
  return result;
}

}  // namespace lanqi
