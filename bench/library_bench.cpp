// Library transfer and listing figures against the private MariaDB of scripts/bench:
//   library_bench [FILE-MiB] [ENTRIES] [LISTING-MiB] [PAIRS]
// 1. a file uploaded and downloaded through the software record (with its size and SHA-256),
//    and through a minimal raw Connector/C loop doing the same 1 MiB prepared inserts and
//    selects in one transaction, each on a fresh entry, in pairs whose order alternates, with
//    InnoDB's purge waited for between runs: median MB/s of both, their ratio, peak memory;
// 2. listing the catalogue view over ENTRIES entries holding LISTING-MiB of parts.
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "library/db_query.h"
#include "library/dm.h"
#include "library/file_parts.h"
#include "library/software_rec.h"
#include "bench/bench_support.h"
#include "core/console_port.h"
#include "core/user_port.h"

using namespace lanqi;
using namespace lanqi::bench;
namespace fs = std::filesystem;

namespace {

// The values follow the member order of TDBParams: server, port, database, user, password. A port
// that is not a number makes std::stoi throw, which ends the bench before it connects.
TDBParams BenchParams() {
  return {Env("LANQI_DB_HOST"), static_cast<std::uint16_t>(std::stoi(Env("LANQI_DB_PORT"))), Env("LANQI_DB_NAME"),
          Env("LANQI_DB_USER"), Env("LANQI_DB_PASSWORD")};
}

// Leaves the process at once, so a failed run prints no figures. An open transaction is not
// committed; the server rolls it back when the connection drops.
void Check(MYSQL* mysql, bool ok) {
  if (!ok) {
    std::fprintf(stderr, "raw loop failed: %s\n", mysql_error(mysql));
    std::exit(1);
  }
}

// Errors of prepared statements are kept on the statement handle, so they are read with
// mysql_stmt_error rather than through Check.
void CheckStmt(MYSQL_STMT* stmt, bool ok) {
  if (!ok) {
    std::fprintf(stderr, "raw loop failed: %s\n", mysql_stmt_error(stmt));
    std::exit(1);
  }
}

// The same work as the record's upload, with nothing around it.
void RawUpload(MYSQL* mysql, std::int64_t swId, const fs::path& file) {
  // One transaction spans the delete and all inserts, so the run pays for a single commit instead
  // of one per part.
  Check(mysql, mysql_query(mysql, "START TRANSACTION") == 0);
  // RawPair passes an entry it has just created, so this matches no rows there; the round trip is
  // still part of the measured time.
  std::string del = "delete from software_file_data where sw_id=" + std::to_string(swId);
  Check(mysql, mysql_query(mysql, del.c_str()) == 0);
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  const char* sql = "insert into software_file_data(sw_id, part_no, file_data) values(?, ?, ?)";
  CheckStmt(stmt, mysql_stmt_prepare(stmt, sql, std::strlen(sql)) == 0);
  std::vector<char> buffer(FilePartSize);
  std::ifstream input(file, std::ios::binary);
  std::int32_t partNo = 0;
  unsigned long length = 0;
  // Zeroing matters: the members not set below, such as is_null, must be null pointers for the
  // client library to use its defaults.
  MYSQL_BIND binds[3]{};
  binds[0].buffer_type = MYSQL_TYPE_LONGLONG;
  binds[0].buffer = &swId;
  binds[1].buffer_type = MYSQL_TYPE_LONG;
  binds[1].buffer = &partNo;
  binds[2].buffer_type = MYSQL_TYPE_BLOB;
  binds[2].buffer = buffer.data();
  binds[2].length = &length;
  // The last read usually comes up short and sets the fail state, yet gcount still tells how much
  // arrived. A file of 2.5 MiB gives two full reads, then a failed one with 524288 bytes that is
  // still stored as part 2, then one with 0 bytes that ends the loop. An empty file stores no
  // part.
  while (input.read(buffer.data(), FilePartSize) || input.gcount() > 0) {
    length = static_cast<unsigned long>(input.gcount());
    // The binds hold addresses, not values: execute reads the current partNo, length and buffer
    // content through them, so the array itself stays unchanged from part to part.
    CheckStmt(stmt, mysql_stmt_bind_param(stmt, binds) == 0);
    CheckStmt(stmt, mysql_stmt_execute(stmt) == 0);
    ++partNo;
  }
  mysql_stmt_close(stmt);
  Check(mysql, mysql_commit(mysql) == 0);
}

// Streams the parts in order into the file. The result is not stored on the client first, so
// memory stays near one part instead of growing with the file. The statement has to be closed
// before the commit, because the connection cannot take another command while rows are pending.
void RawDownload(MYSQL* mysql, std::int64_t swId, const fs::path& file) {
  Check(mysql, mysql_query(mysql, "START TRANSACTION") == 0);
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  const char* sql = "select file_data from software_file_data where sw_id=? order by part_no";
  CheckStmt(stmt, mysql_stmt_prepare(stmt, sql, std::strlen(sql)) == 0);
  MYSQL_BIND param{};
  param.buffer_type = MYSQL_TYPE_LONGLONG;
  param.buffer = &swId;
  CheckStmt(stmt, mysql_stmt_bind_param(stmt, &param) == 0);
  CheckStmt(stmt, mysql_stmt_execute(stmt) == 0);
  std::vector<char> buffer(FilePartSize);
  unsigned long length = 0;
  MYSQL_BIND result{};
  result.buffer_type = MYSQL_TYPE_BLOB;
  result.buffer = buffer.data();
  // No part may be longer than this buffer: a truncated fetch returns a non-zero code, which ends
  // the loop below just as the end of the rows does.
  result.buffer_length = FilePartSize;
  result.length = &length;
  CheckStmt(stmt, mysql_stmt_bind_result(stmt, &result) == 0);
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  while (mysql_stmt_fetch(stmt) == 0) output.write(buffer.data(), length);
  mysql_stmt_close(stmt);
  Check(mysql, mysql_commit(mysql) == 0);
}

// Takes its own copy, so sorting leaves the caller's run order alone. The list must not be empty.
// For an even count it gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// InnoDB purges deleted rows in the background; a run must not pay for the one before it.
void WaitForPurge(TDBConnection& connection) { connection.Execute("SET GLOBAL innodb_max_purge_lag_wait=0"); }

// A title row of its own for each transfer, so that no side first deletes the other's parts.
std::int64_t FreshEntry(TDBConnection& connection, const std::string& name) {
  // The name is pasted into the statement unescaped, so it must hold no quote; RawPair passes
  // fixed text and a number. Version, platform and file name match what RecordPair sets on its
  // record.
  connection.Execute("insert into software_title(sw_name, sw_version, version_num, target_platform, file_name) "
                     "values('" + name + "', '1.0.0', 1000000000, 'Win64', 'bench.bin')");
  // The id belongs to the latest insert on this connection, so no other insert may come between.
  return static_cast<std::int64_t>(connection.LastInsertId());
}

// Results of one side over all pairs. Both vectors gain one value per pair, PeakKiB keeps the
// highest peak of uploads and downloads together, and FilesEqual stays false after the first
// mismatch.
struct TSideFigures {
  std::vector<double> UploadSeconds, DownloadSeconds;
  long PeakKiB = 0;
  bool FilesEqual = true;
};

// The record's local_file serves both directions: it names the source while Save runs and must be
// switched to the target before DownloadFile, or the download would be aimed at the source file.
void RecordPair(TDBConnection& connection, TUserPort& port, const fs::path& source, const fs::path& target,
                int pair, TSideFigures& figures) {
  TSoftwareRec record;
  record.sw_name = "bench-record-" + std::to_string(pair);
  record.SetVersion(1, 0, 0);
  record.target_platform = "Win64";
  record.file_name = "bench.bin";
  record.local_file = source.string();
  const TPhase upload = Measure([&] { record.Save(connection, port); });
  // Stands between the two measured phases, so the wait counts towards neither.
  WaitForPurge(connection);
  record.local_file = target.string();
  const TPhase download = Measure([&] { record.DownloadFile(connection, port); });
  figures.UploadSeconds.push_back(upload.Seconds);
  figures.DownloadSeconds.push_back(download.Seconds);
  figures.PeakKiB = std::max({figures.PeakKiB, upload.PeakAboveStartKiB, download.PeakAboveStartKiB});
}

void RawPair(TDBConnection& connection, const fs::path& source, const fs::path& target, int pair,
             TSideFigures& figures) {
  // The title row is made before the clock starts; the raw upload's time covers the parts alone.
  const std::int64_t id = FreshEntry(connection, "bench-raw-" + std::to_string(pair));
  const TPhase upload = Measure([&] { RawUpload(connection.Handle(), id, source); });
  WaitForPurge(connection);
  const TPhase download = Measure([&] { RawDownload(connection.Handle(), id, target); });
  figures.UploadSeconds.push_back(upload.Seconds);
  figures.DownloadSeconds.push_back(download.Seconds);
  figures.PeakKiB = std::max({figures.PeakKiB, upload.PeakAboveStartKiB, download.PeakAboveStartKiB});
}

void TransferFigures(TDBConnection& connection, std::size_t mib, int pairs, const fs::path& folder) {
  std::printf("Transfer of a %zu MiB file in 1 MiB parts, %d pairs (record with its size and SHA-256 written and\n"
              "checked, raw Connector/C loop without), alternating which side goes first; medians\n",
              mib, pairs);
  const fs::path source = folder / "bench-source.bin";
  const fs::path target = folder / "bench-target.bin";
  MakeFile(source, mib);
  TConsolePort port(std::cerr);
  TSideFigures record, raw;
  for (int pair = 0; pair < pairs; ++pair) {
    const auto recordSide = [&] {
      RecordPair(connection, port, source, target, pair, record);
      // Both sides write the same target file, so it is compared before the other side overwrites
      // it. Once a mismatch is found, the short circuit skips later comparisons.
      record.FilesEqual = record.FilesEqual && SameBytes(target, source);
    };
    const auto rawSide = [&] {
      RawPair(connection, source, target, pair, raw);
      raw.FilesEqual = raw.FilesEqual && SameBytes(target, source);
    };
    // Taking turns spreads the effect of warm caches and slow drift over both sides. With 5 pairs
    // the record goes first in pairs 0, 2 and 4, the raw loop in 1 and 3.
    if (pair % 2 == 0) {
      recordSide();
      rawSide();
    } else {
      rawSide();
      recordSide();
    }
    // Clears the titles of both sides and waits for the purge, so the next pair starts from an
    // empty catalogue.
    connection.Execute("delete from software_title");
    WaitForPurge(connection);
  }
  // The peak belongs to the side as a whole, so its upload and download lines show the same memory
  // figure.
  const auto line = [&](const char* name, const std::vector<double>& seconds, long peakKiB) {
    std::printf("  %-28s %8.1f MB/s  peak memory +%.1f MiB\n", name, MBps(mib, Median(seconds)),
                static_cast<double>(peakKiB) / 1024);
  };
  line("upload, software record", record.UploadSeconds, record.PeakKiB);
  line("upload, raw loop", raw.UploadSeconds, raw.PeakKiB);
  line("download, software record", record.DownloadSeconds, record.PeakKiB);
  line("download, raw loop", raw.DownloadSeconds, raw.PeakKiB);
  // Times are divided the other way round to give a ratio of speeds: 10 s raw against 12.5 s for
  // the record prints 0.80, so a value below 1 means the record is slower.
  std::printf("  ratio record/raw: upload %.2f, download %.2f\n",
              Median(raw.UploadSeconds) / Median(record.UploadSeconds),
              Median(raw.DownloadSeconds) / Median(record.DownloadSeconds));
  std::printf("  downloaded files equal the source byte for byte: %s\n", record.FilesEqual && raw.FilesEqual ? "yes" : "NO");
  fs::remove(source);
  fs::remove(target);
}

// Fills the catalogue, times five full reads of the view and empties the catalogue again. With the
// default arguments the first 2048 of 10000 entries get one part of 1 MiB, which shows whether
// stored file data slows a listing.
void ListingFigures(TDBConnection& connection, int entries, int partsMiB) {
  std::printf("Listing the catalogue view: %d entries holding %d MiB of parts\n", entries, partsMiB);
  connection.Execute("delete from software_title");
  // Rows go in batches of up to 1000 per statement, which saves round trips and bounds the
  // statement's length: 2500 entries make batches of 1000, 1000 and 500.
  for (int first = 0; first < entries; first += 1000) {
    std::string sql = "insert into software_title(sw_name, sw_version, version_num, target_platform, file_name) values";
    for (int i = first; i < std::min(entries, first + 1000); ++i)
      sql += std::string(i == first ? "" : ",") + "('软件" + std::to_string(i) + "', '1.0.0', 1000000000, 'Win64', 'f" +
             std::to_string(i) + ".exe')";
    connection.Execute(sql);
  }
  // Gives an entry two tags: one shared by all, and one of 50 picked by its id, so id 1234 gets
  // the tag ending in 34.
  connection.Execute(
      "insert into software_tag(sw_id, tag_no, tag) select sw_id, 0, '办公' from software_title union all "
      "select sw_id, 1, concat('标签', sw_id mod 50) from software_title");
  // Whole parts on the first entries, made on the server so that the bytes do not cross the network.
  connection.Execute("insert into software_file_data(sw_id, part_no, file_data) select sw_id, 0, "
                     "repeat('x', 1048576) from software_title order by sw_id limit " + std::to_string(partsMiB));

  TDBQuery query(connection);
  query.SetSQL("select * from vwSoftwares");
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    auto begin = std::chrono::steady_clock::now();
    query.Open();
    // The clock stops right after Open, so neither the row count check nor Close is timed.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    if (query.RecordCount() != static_cast<std::size_t>(entries)) std::printf("  WRONG row count %zu\n", query.RecordCount());
    query.Close();
  }
  // Index 2 is the median because there are exactly five runs; changing the number of runs means
  // changing this index and the printed text.
  std::sort(times.begin(), times.end());
  std::printf("  select * from vwSoftwares: median %.1f ms, best %.1f ms (5 runs, all rows read)\n", times[2],
              times[0]);
  connection.Execute("delete from software_title");
}

}  // namespace

// Missing arguments take the defaults here, and text that is not a number throws. The transfer
// part runs first and both parts empty the catalogue.
int main(int argc, char** argv) {
  const std::size_t fileMiB = argc > 1 ? std::stoul(argv[1]) : 256;
  const int entries = argc > 2 ? std::stoi(argv[2]) : 10000;
  const int listingMiB = argc > 3 ? std::stoi(argv[3]) : 2048;
  const int pairs = argc > 4 ? std::stoi(argv[4]) : 5;
  // Comes before any connection is made, since the client library's global setup should be
  // complete by then.
  mysql_library_init(0, nullptr, nullptr);
  TDBConnection connection;
  connection.SetParams(BenchParams());
  connection.Open();
  // Removes all titles from the database that the LANQI_DB variables name, so they must point to
  // the bench's own server.
  connection.Execute("delete from software_title");
  const fs::path folder = fs::temp_directory_path();
  TransferFigures(connection, fileMiB, pairs, folder);
  ListingFigures(connection, entries, listingMiB);
  return 0;
}
