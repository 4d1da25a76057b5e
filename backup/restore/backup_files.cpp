#include "backup/restore/backup_files.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/git/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// What git prints starts after this mark; a login profile's greeting comes before it.
constexpr char StartMark = '\x01';
constexpr const char* PrintStartMark = "printf '\\001' && ";
constexpr const char* ComparedPathsFile = "lanqi-compared-paths";

std::string AfterStartMark(const std::string& output) {
  const auto start = output.find(StartMark);
  return start == std::string::npos ? std::string() : output.substr(start + 1);
}

// "MODE TYPE ID SIZE<TAB>PATH" of "ls-tree --long"; only plain files are taken.
bool ParseTreeEntry(const std::string& entry, TBackupFile& file) {
  const auto tab = entry.find('\t');
  if (tab == std::string::npos) return false;
  std::istringstream fields(entry.substr(0, tab));
  std::string mode, type, id, size;
  if (!(fields >> mode >> type >> id >> size) || type != "blob") return false;
  if (mode != "100644" && mode != "100755" && mode != "100664") return false;
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), file.Size);
  if (error != std::errc() || end != size.data() + size.size()) return false;
  file.Path = entry.substr(tab + 1);
  file.Executable = mode == "100755";
  file.Blob = id;
  return !file.Path.empty();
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
  // The list lies in the repository's own folder, which bash names as git tells it.
  const std::string gitDir = repo.GitDirPath();
  if (gitDir.empty()) return false;
  const fs::path listFile = PathFromUtf8(gitDir) / ComparedPathsFile;
  {
    std::ofstream stream(listFile, std::ios::binary | std::ios::trunc);
    stream << list;
    if (!stream.flush()) return false;
  }
  const bool ran = repo.Run(std::string(PrintStartMark) + "git hash-object --no-filters --stdin-paths < \"$(git rev-parse --git-dir)/" +
                                ComparedPathsFile + "\"",
                            output);
  std::error_code ec;
  fs::remove(listFile, ec);
  if (!ran) return false;
  const auto ids = SplitNonEmpty(AfterStartMark(output), '\n');
  if (ids.size() != hashed.size()) return false;
  for (std::size_t i = 0; i < hashed.size(); ++i)
    if (TrimBlanksAndControls(ids[i]) != hashed[i]->Blob) hashed[i]->State = TFileState::Changed;
  return true;
}

}  // namespace

TBackupFiles ReadBackupFiles(const TWorkRepo& repo, const std::string& commit, const std::string& folderNow) {
  TBackupFiles result;
  if (!repo.Run(std::string(PrintStartMark) + "git ls-tree -r -z --long --full-tree " + ShellQuote(commit),
                result.Output))
    return result;
  const std::string listing = AfterStartMark(result.Output);
  std::size_t start = 0;
  for (std::size_t end; (end = listing.find('\0', start)) != std::string::npos; start = end + 1) {
    TBackupFile file;
    if (ParseTreeEntry(listing.substr(start, end - start), file)) result.Files.push_back(std::move(file));
  }
  std::vector<TBackupFile*> sameSize;
  const fs::path folder = PathFromUtf8(folderNow);
  for (auto& file : result.Files) {
    file.State = StateBySize(folder / PathFromUtf8(file.Path), file.Size);
    if (file.State == TFileState::Same) sameSize.push_back(&file);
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
