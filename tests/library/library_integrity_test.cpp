// No false success and verified files: a lost connection inside a save, a server lost during a
// download, damaged parts, letter case, and leftovers of killed downloads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/app_errors.h"
#include "library/db_error.h"
#include "library/db_query.h"
#include "library/file_parts.h"
#include "tests/support/library_fixture.h"
#include "library/safe_file_writer.h"
#include "platform/digest.h"
#include "library/software_rec.h"

namespace lanqi {
namespace {

using test::LibraryTest;
using test::ReadFileBytes;
namespace fs = std::filesystem;

// Parts 0 and 1 are full and part 2 holds 1000 bytes. The cases below rely on this: they delete
// part 2 as the last one and swap 0 with 1 as parts of equal size.
constexpr std::size_t ThreeParts = 2 * FilePartSize + 1000;

class LibraryIntegrityTest : public LibraryTest {
 protected:
  // Builds a record without storing it. Version and platform are the same for all, so two records
  // with the same name mean the same entry and saving the second replaces the first.
  TSoftwareRec Record(const std::string& name, const fs::path& file, std::vector<std::string> tags) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(2, 0, 0);
    record.target_platform = "Win64";
    record.file_name = file.filename().string();
    record.local_file = file.string();
    record.tags = std::move(tags);
    return record;
  }
  // Everything stored of the library, to compare before and after a failed operation.
  std::string LibraryState() {
    // rec_time is included so that a title merely written again also counts as a change. The parts
    // go in as md5 values, which keeps the text short: group_concat cuts its result at the
    // server's length limit.
    return Scalar("select concat_ws('|', count(*), group_concat(concat_ws(',', sw_id, sw_name, sw_version, file_name, "
                  "rec_time) order by sw_id)) from software_title") +
           Scalar("select concat_ws('|', count(*), group_concat(concat_ws(',', sw_id, tag_no, tag) "
                  "order by sw_id, tag_no)) from software_tag") +
           Scalar("select concat_ws('|', count(*), md5(group_concat(md5(file_data) order by sw_id, part_no))) "
                  "from software_file_data") +
           Scalar("select concat_ws('|', count(*), group_concat(sha256 order by sw_id)) from software_file_digest");
  }
  // Kills the session of the library connection once its statement waits for a table that a
  // second connection holds: the point where the save has done everything before that statement.
  std::thread KillWhenBlockedOn(const std::string& table, std::atomic<bool>& ready) {
    // Read here, in the caller's thread, before the save starts to use the connection. The caller
    // must have made sure that it is open, otherwise the wrong session would be killed.
    const unsigned long session = DM->AppDB.ThreadId();
    // The copy capture matters for table, which refers to a temporary of the caller that is gone
    // when the thread runs. ready is shared by reference, so the caller has to join the thread
    // before ready goes out of scope.
    return std::thread([=, &ready] {
      TDBConnection holder;
      holder.SetParams(test::TestDBParams());
      holder.Open();
      holder.Execute("LOCK TABLES " + table + " WRITE");
      // Set only once the lock is held. The caller waits for it before saving; a save that started
      // earlier could pass the table unhindered.
      ready = true;
      TDBConnection watcher;
      watcher.SetParams(test::TestDBParams());
      watcher.Open();
      // At most 500 rounds of 20 ms, about 10 seconds. After that the session is killed and the
      // lock released in any case, so a save that never reaches the table does not leave the test
      // hanging.
      for (int i = 0; i < 500; ++i) {
        TDBQuery query(watcher);
        query.SetSQL("select count(*) from information_schema.processlist where id=:id and info like :table");
        query.ParamByName("id").SetInt64(static_cast<std::int64_t>(session));
        query.ParamByName("table").SetText("%" + table + "%");
        query.Open();
        if (query.Field(0).AsInt64() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // The kill must come before the unlock. The other way round, the waiting statement would get
      // the table and the save could run through to its commit.
      watcher.Execute("KILL " + std::to_string(session));
      holder.Execute("UNLOCK TABLES");
    });
  }
};

TEST_F(LibraryIntegrityTest, ASaveWhoseConnectionIsLostStoresNothingAndSaysSo) {
  TSoftwareRec stored = Record("Tool", MakeFile("old.bin", ThreeParts, 1), {"old"});
  stored.Save(DM->AppDB, Port);
  const std::string before = LibraryState();

  // The session dies while the connection is idle inside a transaction: no reconnection there.
  EnsureConnected(DM->AppDB);
  // Outside a transaction EnsureConnected quietly opens a new session. Inside one that would lose
  // the statements already sent while the caller goes on as if they counted, so it must throw, and
  // the connection must no longer claim a transaction.
  BeginTrans(DM->AppDB);
  test::KillSession(DM->AppDB.ThreadId());
  try {
    EnsureConnected(DM->AppDB);
    ADD_FAILURE() << "reconnected inside the transaction";
  } catch (const EDBError& error) {
    EXPECT_TRUE(error.ConnectionLost()) << error.what();
  }
  EXPECT_FALSE(DM->AppDB.InTransaction());

  // The first two points use a table lock to stop the save before its first statement on that
  // table. The third needs no lock: the save's own progress callback kills the session.
  enum class TKill { BlockedOnTags, BlockedOnParts, AfterFirstPart };
  const std::pair<const char*, TKill> points[] = {{"after the title", TKill::BlockedOnTags},
                                                  {"after the tags", TKill::BlockedOnParts},
                                                  {"after the first part", TKill::AfterFirstPart}};
  for (const auto& [name, point] : points) {
    // Each round before this one ended with a dead session. The new one has to be open before
    // KillWhenBlockedOn notes its id.
    EnsureConnected(DM->AppDB);
    // Same name, version and platform as the stored entry, so the save is a replacement. The old
    // title, tags, parts and digest must all come back when it fails.
    TSoftwareRec update = Record("Tool", MakeFile("new.bin", ThreeParts, 2), {"new", "newer"});
    std::atomic<bool> ready = false;
    std::thread killer;
    if (point != TKill::AfterFirstPart) {
      killer = KillWhenBlockedOn(point == TKill::BlockedOnTags ? "software_tag" : "software_file_data", ready);
      while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool killed = false;
    auto progress = [&](const std::string&, int) {
      // std::exchange returns the earlier value, so the kill happens at the first call only.
      if (point == TKill::AfterFirstPart && !std::exchange(killed, true)) test::KillSession(DM->AppDB.ThreadId());
    };
    try {
      update.Save(DM->AppDB, Port, progress);
      ADD_FAILURE() << name << ": reported as saved";
    } catch (const EDBError& error) {
      EXPECT_TRUE(error.ConnectionLost()) << name << ": " << error.what();
    }
    // Joined before the state is read: until the thread has released its lock, LibraryState would
    // wait for the table. Destroying a thread that is still joinable would end the whole program.
    // In the third case there is no thread to join.
    if (killer.joinable()) killer.join();
    EXPECT_EQ(LibraryState(), before) << name;
  }
  // The next operation gets a new connection.
  TSoftwareRec loaded;
  EXPECT_TRUE(loaded.LoadById(DM->AppDB, stored.sw_id));
}

TEST_F(LibraryIntegrityTest, ADownloadCutTwiceGoesOnWhereItWasAndArrivesWhole) {
  // Large enough that what follows each cut cannot wait in the network buffers when the session
  // dies (on Linux they may grow to tens of MiB: tcp_rmem).
  const fs::path source = MakeFile("src.bin", 128 * FilePartSize + 1000);
  TSoftwareRec stored = Record("Tool", source, {});
  stored.Save(DM->AppDB, Port);
  stored.local_file = (Folder / "target.bin").string();
  std::vector<int> percents;
  std::set<unsigned long> sessions;
  int cuts = 0;
  // The callback runs in the middle of the download, so ThreadId names the session that is
  // delivering the parts. After a cut this is a different one, which the set of sessions counts.
  stored.DownloadFile(DM->AppDB, Port, [&](const std::string&, int percent) {
    percents.push_back(percent);
    sessions.insert(DM->AppDB.ThreadId());
    // Cut at 30 % and at 60 %, each time the session then in use.
    if ((cuts == 0 && percent >= 30) || (cuts == 1 && percent >= 60)) {
      ++cuts;
      test::KillSession(DM->AppDB.ThreadId());
    }
  });
  // Three sessions: the first one and one after each of the two cuts.
  EXPECT_EQ(sessions.size(), 3u) << "went on twice, each time over a new connection";
  // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both files when they differ.
  EXPECT_TRUE(ReadFileBytes(Folder / "target.bin") == ReadFileBytes(source));
  // Equal neighbours are allowed. A download that began again from part 0 after a cut would report
  // a smaller percentage and fail here.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "the progress never goes back";
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(LibraryIntegrityTest, ADownloadWhoseServerStaysAwayNamesTheFailureAndKeepsTheOldFile) {
  TSoftwareRec stored = Record("Tool", MakeFile("src.bin", 16 * FilePartSize + 1000), {});
  stored.Save(DM->AppDB, Port);
  test::WriteFileBytes(Folder / "target.bin", "the earlier file");
  stored.local_file = (Folder / "target.bin").string();
  bool stopped = false;
  try {
    stored.DownloadFile(DM->AppDB, Port, [&](const std::string&, int) {
      // The server stops at the first progress report and stays down, so reconnecting cannot help
      // and the download has to give up with an error.
      if (!std::exchange(stopped, true)) test::StopTestServer();
    });
    ADD_FAILURE() << "downloaded";
  } catch (const EDBError& error) {
    EXPECT_TRUE(error.ConnectionLost()) << error.what();
    // The message must give a real reason and not a bare zero in brackets.
    EXPECT_EQ(std::string(error.what()).find("（0）"), std::string::npos) << error.what();
    EXPECT_FALSE(error.Message().empty());
  }
  // Started again before anything else, since the tests that follow need the server.
  test::StartTestServer();
  EXPECT_TRUE(ReadFileBytes(Folder / "target.bin") == "the earlier file");
  // test.cfg of the fixture, src.bin and target.bin.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path()), {}), 3) << "no temporary file is left";
}

TEST_F(LibraryIntegrityTest, DamagedPartsAreNoticedAndTheOldFileIsKept) {
  const std::string damaged = "数据库中软件文件已损坏：与上传时的大小或SHA-256校验值不符";
  const std::string incomplete = "数据库中软件文件不完整";
  // The first two cases leave parts whose sizes look right: without part 2, the full part 1 could
  // well be the last, and swapped full parts have unchanged lengths. Only the size and SHA-256
  // kept from the upload give them away. The short part 0 already breaks the rule that only the
  // last part may be short. In the swap, 1 - part_no pairs 0 with 1, and the temporary table keeps
  // the old contents while the update overwrites them.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"missing last part", {"delete from software_file_data where sw_id=@id and part_no=2"}},
      {"swapped parts",
       {"create temporary table swap as select part_no, file_data from software_file_data where sw_id=@id and part_no<2",
        "update software_file_data d join swap s on s.part_no = 1 - d.part_no set d.file_data = s.file_data "
        "where d.sw_id=@id",
        "drop temporary table swap"}},
      {"short part", {"update software_file_data set file_data=left(file_data, 1000) where sw_id=@id and part_no=0"}},
  };
  for (const auto& [name, damage] : cases) {
    Check.Execute("delete from software_title");
    TSoftwareRec stored = Record("Tool", MakeFile("src.bin", ThreeParts), {});
    stored.Save(DM->AppDB, Port);
    // A user variable belongs to its session, so it is set on Check, the connection that also runs
    // the damaging statements.
    Check.Execute("set @id = " + std::to_string(stored.sw_id));
    for (const auto& statement : damage) Check.Execute(statement);
    test::WriteFileBytes(Folder / "target.bin", "the earlier file");
    stored.local_file = (Folder / "target.bin").string();
    try {
      stored.DownloadFile(DM->AppDB, Port);
      ADD_FAILURE() << name << ": downloaded";
    } catch (const EAppError& error) {
      // Either message will do: the test leaves open which of the two checks notices the damage
      // first.
      EXPECT_TRUE(error.what() == damaged || error.what() == incomplete) << name << ": " << error.what();
    }
    EXPECT_TRUE(ReadFileBytes(Folder / "target.bin") == "the earlier file") << name;
    EXPECT_THROW(DM->FetchLatestFile((Folder / "fetched").string(), "Tool", "Win64"), EAppError) << name;
  }
}

TEST_F(LibraryIntegrityTest, FilesWithoutADigestAreCheckedByTheirPartsAlone) {
  // Stored by a client that knows nothing of the digest: the old file's digest goes away with
  // the new parts, and both entries download whole.
  TSoftwareRec stored = Record("Tool", MakeFile("src.bin", ThreeParts, 1), {});
  stored.Save(DM->AppDB, Port);
  const auto replacement = MakeFile("other.bin", FilePartSize + 10, 7);
  const std::string bytes = ReadFileBytes(replacement);
  Check.Execute("delete from software_file_data where sw_id=" + std::to_string(stored.sw_id));
  // FilePartSize + 10 bytes give two rows, a full part 0 and a part 1 of 10 bytes. The condition
  // compares the start of the part with the size, so a file of an exact multiple would not get an
  // empty last part.
  for (std::size_t part = 0; part * FilePartSize < bytes.size(); ++part) {
    TDBQuery insert(Check);
    insert.SetSQL("insert into software_file_data(sw_id, part_no, file_data) values(:id, :no, :data)");
    insert.ParamByName("id").SetInt64(stored.sw_id);
    insert.ParamByName("no").SetInt32(static_cast<std::int32_t>(part));
    const std::string piece = bytes.substr(part * FilePartSize, FilePartSize);
    insert.ParamByName("data").SetBlob(piece);
    insert.ExecSQL();
  }
  // Nothing here deleted from the digest table; the changes to the parts alone made the database
  // drop the row. A stale digest would otherwise condemn the new, good file.
  EXPECT_EQ(Scalar("select count(*) from software_file_digest"), "0");
  stored.local_file = (Folder / "back.bin").string();
  stored.DownloadFile(DM->AppDB, Port);
  EXPECT_TRUE(ReadFileBytes(Folder / "back.bin") == bytes);

  // Our own save writes the digest, checked against the bytes sent.
  stored.local_file = replacement.string();
  stored.Save(DM->AppDB, Port);
  // Computed here from the file's bytes, independently of what Save did.
  TSha256 sent;
  sent.Update(bytes);
  EXPECT_EQ(Scalar("select sha256 from software_file_digest"), sent.HexDigest());
  EXPECT_EQ(Scalar("select file_size from software_file_digest"), std::to_string(bytes.size()));
}

TEST_F(LibraryIntegrityTest, NamesAndTagsCompareWithoutLetterCase) {
  TSoftwareRec git = Record("Git", MakeFile("git.exe", 10), {"TOOLS", "Tools", "tools", "网络"});
  git.Save(DM->AppDB, Port);
  // The first spelling wins, and the remaining tags keep their order.
  EXPECT_EQ(Scalar("select group_concat(tag order by tag_no) from software_tag"), "TOOLS,网络");

  TSoftwareRec lower = Record("git", MakeFile("git2.exe", 20), {"Tools"});
  lower.Save(DM->AppDB, Port);
  // The second save finds the entry of the first despite the different letter case, and takes over
  // its row. The list below then shows the new spelling, git.
  EXPECT_EQ(lower.sw_id, git.sw_id) << "one entry";
  EXPECT_EQ(Scalar("select count(*) from software_title"), "1");
  for (const char* name : {"code", "alpha"}) Record(name, MakeFile(std::string(name) + ".exe", 5), {"tools"}).Save(DM->AppDB, Port);
  EXPECT_EQ(Scalar("select group_concat(sw_name order by sw_name) from vwSoftwares"), "alpha,code,git");
  std::vector<std::string> tags;
  DM->GetTags(tags);
  // Git was saved again with "Tools" alone, which removed 网络; "Tools" and the "tools" of the other
  // two count as one tag.
  EXPECT_EQ(tags.size(), 1u);
}

TEST_F(LibraryIntegrityTest, LeftoversOfKilledDownloadsGoAtTheNextDownload) {
  // Makes a process number that no longer belongs to anything. The child leaves with _exit so that
  // it does not run the test program's exit handlers, and waitpid is needed because an ended child
  // keeps its number until it has been collected.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path abandoned = Folder / ("setup.exe" + std::string(DownloadingMarker) + std::to_string(gone));
  // The parent of the test is still alive, so this file looks like a download in progress in
  // another process and must stay.
  const fs::path running = Folder / ("other.exe" + std::string(DownloadingMarker) + std::to_string(getppid()));
  // Resembles a leftover but has no process number at its end, so it is the user's own file.
  const fs::path unrelated = Folder / "notes.downloading-later";
  for (const auto& file : {abandoned, running, unrelated}) test::WriteFileBytes(file, "x");

  TSoftwareRec stored = Record("Tool", MakeFile("src.bin", 100), {});
  stored.Save(DM->AppDB, Port);
  // The target has the name the abandoned file was made for, setup.exe, so the cleanup and the new
  // download meet in the same folder.
  stored.local_file = (Folder / "setup.exe").string();
  stored.DownloadFile(DM->AppDB, Port);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(ReadFileBytes(Folder / "setup.exe") == ReadFileBytes(Folder / "src.bin"));
}

}  // namespace
}  // namespace lanqi
