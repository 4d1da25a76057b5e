#include "backup/git/stage_chunked_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "backup/chunks/chunked_path.h"
#include "backup/git/chunk_index.h"
#include "backup/git/chunk_writer.h"
#include "backup/git/chunked_file_record.h"
#include "backup/git/chunked_file_rules.h"
#include "backup/git/folder_walk.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// A file that took longer than this to read gets a line of the log.
constexpr auto LongReading = std::chrono::minutes(1);

// Whole seconds, rounded down: 59.9 seconds give "59秒", exactly 60 give "1分0秒" and 125 give
// "2分5秒".
std::string DurationText(TClock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return seconds >= 60 ? std::to_string(seconds / 60) + "分" + std::to_string(seconds % 60) + "秒"
                       : std::to_string(seconds) + "秒";
}

class TChunkedStager {
 public:
  TChunkedStager(const TWorkRepo& repo, const std::string& gitDir, const TStageEvents& events)
      : FRepo(repo), FGitDir(gitDir), FEvents(events), FWriter(repo, gitDir) {}

  TChunkedStaging Stage(const std::vector<std::string>& files, const std::vector<std::string>& keptFolders) {
    const TIndexedChunkTrees indexed = ReadIndexedChunkTrees(FRepo);
    if (!indexed.Step) return Failed(indexed.Step.Output);
    const std::vector<std::string> candidates = Candidates(files, indexed, keptFolders);
    // Before anything else: from now on git's own staging never takes these files whole.
    if (!WriteChunkedFileRules(FGitDir, candidates)) return Failed("无法写入本地备份库中的文件\"" + FGitDir + "/info\"");
    const TChunkedFileRecords records = ReadChunkedFileRecords(FGitDir);
    std::vector<std::string> toRead;
    for (const std::string& path : candidates) {
      const auto record = records.find(path);
      const auto tree = indexed.Trees.find(ChunkTreePath(path));
      if (record != records.end() && tree != indexed.Trees.end() && record->second.Manifest == tree->second.Manifest &&
          record->second.Stamp == ReadFileStamp(Full(path)))
        FRecords[path] = record->second;
      else
        toRead.push_back(path);
    }
    if (!ReadFiles(toRead)) return FResult;
    if (const TGitResult written = FWriter.Finish(); !written) return Failed(written.Output);

    TChunkIndexChanges changes;
    for (const auto& [path, read] : FRead) StageRead(path, read, indexed, changes);
    for (const auto& [tree, entries] : indexed.Trees) {
      const std::string& path = entries.Path;
      const bool kept = std::binary_search(candidates.begin(), candidates.end(), path) || IsAtOrUnder(path, keptFolders);
      if (!kept) {
        for (const std::string& entry : entries.Entries) changes.Remove(entry);
      } else if (!entries.AllSkipWorktree && !FRead.contains(path)) {
        for (const std::string& entry : entries.Entries) changes.Mark(entry);
      }
    }
    if (const TGitResult applied = changes.Apply(FRepo, FGitDir, FEvents.Warn); !applied) return Failed(applied.Output);
    // Lost, it only costs one more reading of each file.
    WriteChunkedFileRecords(FGitDir, FRecords);
    FResult.Step = TGitResult::Done("git update-index");
    return FResult;
  }

 private:
  TChunkedStaging Failed(const std::string& output) {
    FResult.Step = TGitResult::Failure(output);
    return FResult;
  }

  std::string Full(const std::string& path) const { return FRepo.Folder() + "/" + path; }

  // The files found, and those chunked before that are still there and still stored in
  // chunks (a rule of the folder made later leaves out no file that is backed up already, as
  // with files stored whole). Sorted.
  std::vector<std::string> Candidates(const std::vector<std::string>& files, const TIndexedChunkTrees& indexed,
                                      const std::vector<std::string>& keptFolders) const {
    // The set drops paths that both sources name and gives the order that Stage's search needs.
    std::set<std::string> candidates(files.begin(), files.end());
    for (const auto& [tree, entries] : indexed.Trees) {
      const std::string& path = entries.Path;
      // Stage keeps the trees below kept folders by their path alone, so those files are not
      // looked at here.
      if (IsAtOrUnder(path, keptFolders) || !IsPlainFile(Full(path))) continue;
      const TFileStamp stamp = ReadFileStamp(Full(path));
      if (stamp.Read && StoredInChunks(path, stamp.Size)) candidates.insert(path);
    }
    return {candidates.begin(), candidates.end()};
  }

  // Reads the files; those that change meanwhile again after a pause, a few times.
  bool ReadFiles(std::vector<std::string> paths) {
    // total is summed once, before the first reading, while before grows with every attempt,
    // repeated ones included.
    std::uint64_t total = 0, before = 0;
    for (const std::string& path : paths) total += ReadFileStamp(Full(path)).Size;
    // With ChangingFileRounds at 3, rounds 0 to 3 give a changing file up to four readings, with a
    // pause before each of the last three.
    for (int round = 0; !paths.empty(); ++round) {
      if (round > 0) std::this_thread::sleep_for(ChangingFilePause);
      std::vector<std::string> changing;
      for (const std::string& path : paths) {
        const auto started = TClock::now();
        int shown = -1;
        const TReadFile read = FWriter.Write(Full(path), [&](std::uint64_t done, std::uint64_t size) {
          // With total 400, before 300 and done 50 this is 87. Repeated readings can push the sum
          // past total, hence the cap at 100; a total of 0 counts as 100 and avoids the division.
          const int percent = total ? static_cast<int>(std::min<std::uint64_t>(100, (before + done) * 100 / total)) : 100;
          if (FEvents.Progress && percent != shown)
            FEvents.Progress("正在读取大文件\"" + path + "\"：" + FileSizeText(done) + " / " + FileSizeText(size),
                             shown = percent);
        });
        before += read.Stamp.Size;
        if (read.Outcome == TReadFile::TOutcome::Failed) {
          Failed(read.Problem);
          return false;
        }
        if (read.Outcome == TReadFile::TOutcome::Unreadable) FResult.Unreadable.push_back(path);
        if (read.Outcome == TReadFile::TOutcome::Changed) changing.push_back(path);
        // Only a complete reading enters FRead, so no other outcome can replace a tree in the
        // index. An unreadable file is not tried again in later rounds.
        if (read.Outcome != TReadFile::TOutcome::Read) continue;
        FRead[path] = read;
        if (const auto took = TClock::now() - started; took > LongReading)
          FEvents.Note("大文件\"" + path + "\"（" + FileSizeText(read.Manifest.Size) + "）用了" + DurationText(took) +
                       "读取和备份");
      }
      if (round + 1 >= 1 + ChangingFileRounds) {
        FResult.Changing.insert(FResult.Changing.end(), changing.begin(), changing.end());
        break;
      }
      paths = changing;
    }
    return true;
  }

  // The index takes the file's new chunk tree in place of its old one, and loses the file
  // stored whole that a backup before chunking holds.
  void StageRead(const std::string& path, const TReadFile& read, const TIndexedChunkTrees& indexed,
                 TChunkIndexChanges& changes) {
    const std::string tree = ChunkTreePath(path);
    std::set<std::string> entries;
    entries.insert(tree + "/" + ManifestEntryName);
    for (std::size_t i = 0; i < read.ChunkMarks.size(); ++i) entries.insert(tree + "/" + ChunkEntryName(i));
    // Only entries the new tree does not reuse are removed. If the file shrank from five chunks to
    // three, the entries for chunks 3 and 4 go, while 0 to 2 and the manifest are set anew below.
    if (const auto old = indexed.Trees.find(tree); old != indexed.Trees.end())
      for (const std::string& entry : old->second.Entries)
        if (!entries.contains(entry)) changes.Remove(entry);
    changes.Remove(path);
    for (std::size_t i = 0; i < read.ChunkMarks.size(); ++i)
      changes.Add(tree + "/" + ChunkEntryName(i), FWriter.Id(read.ChunkMarks[i]));
    const std::string manifest = FWriter.Id(read.ManifestMark);
    changes.Add(tree + "/" + ManifestEntryName, manifest);
    // The stamp is the one taken with the reading, not a fresh one, so a change made to the file
    // since then shows as a difference in the next run.
    FRecords[path] = {read.Stamp, manifest};
  }

  const TWorkRepo& FRepo;
  const std::string FGitDir;
  const TStageEvents& FEvents;
  TChunkWriter FWriter;
  std::map<std::string, TReadFile> FRead;
  TChunkedFileRecords FRecords;
  TChunkedStaging FResult;
};

}  // namespace

TChunkedStaging StageChunkedFiles(const TWorkRepo& repo, const std::string& gitDir, const std::vector<std::string>& files,
                                  const std::vector<std::string>& keptFolders, const TStageEvents& events) {
  return TChunkedStager(repo, gitDir, events).Stage(files, keptFolders);
}

}  // namespace lanqi
