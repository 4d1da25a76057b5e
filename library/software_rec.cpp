/*
 * Moves a library entry between its database rows and a TSoftwareRec in memory. Lookups fill the
 * fields from a software_title row and then load the tags by sw_id; a sw_id of 0 means that no
 * stored row is known yet. Save settles the version text and number first and then lets
 * WriteLibrary run SaveInTransaction, which writes the title row, the tags, the file and its
 * signature in that order, because the later steps need the sw_id of the first. DownloadFile goes
 * the other way, from the stored parts to local_file, and needs a record that has its sw_id.
 */
#include "library/software_rec.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/app_errors.h"
#include "core/date_time_text.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "library/dm.h"
#include "library/file_parts.h"
#include "library/library_audit.h"
#include "library/library_write.h"
#include "library/release_signature.h"
#include "core/text_utils.h"
#include "library/version_scheme.h"

namespace lanqi {

namespace {

constexpr const char* UploadingText = "正在上传软件";
constexpr const char* DownloadingText = "正在下载软件";
constexpr const char* WaitingText = "正在等待另一位技术员保存同一软件";

// Shows a failure the user can correct, then ends the operation quietly.
[[noreturn]] void Refuse(TUserPort& port, const std::string& text) {
  port.ShowInfo(text);
  // Callers count on this not returning: the checks in UploadFile and DownloadFile go straight on
  // to the next step after Refuse.
  Abort();
}

// The file's modification time, rounded to the second.
std::int64_t FileTimeUnixSeconds(const std::string& path) {
  std::error_code ec;
  auto written = std::filesystem::last_write_time(PathFromUtf8(path), ec);
  if (ec) throw EAppError("无法读取文件“" + path + "”的修改时间：" + ErrorCodeText(ec));
  auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // Takes the nearest second, a tie going to the even one: 10.4 s gives 10, 10.5 s gives 10 and
  // 11.5 s gives 12.
  return std::chrono::round<std::chrono::seconds>(sinceEpoch).count();
}

// The build time a publisher's signature of the file gives it as name for platform, or empty text.
std::string SignedBuildVersion(const std::string& file, const std::string& name, const std::string& platform) {
  // The first match wins. A version that does not convert to a time is passed over, so Save can
  // dereference the same conversion without testing it.
  for (const TSignedEntry& entry : SignedEntriesOfFile(file))
    if (entry.Name == name && entry.Platform == platform && DateTimeTextToUnixSeconds(entry.Version)) return entry.Version;
  return "";
}

}  // namespace

std::unique_ptr<TSoftwareRec> TSoftwareRec::CreateFind(TDBConnection& connection, const std::string& name,
                                                       const std::string& versionText, const std::string& platform) {
  auto record = std::make_unique<TSoftwareRec>();
  EnsureConnected(connection);
  auto query = NewQuery(connection);
  // Newest means the highest version_num, whether numbered or dated: 1.0.0 counts as 1000000000
  // and ranks below an entry dated 1700000000, while 2.0.0 ranks above it.
  if (versionText.empty()) {
    query->SetSQL(
        "select * from software_title where sw_name=:sw_name and target_platform=:target_platform "
        "order by version_num desc limit 1");
  } else {
    query->SetSQL(
        "select * from software_title where sw_name=:sw_name and sw_version=:sw_version "
        "and target_platform=:target_platform");
    query->ParamByName("sw_version").SetText(versionText);
  }
  query->ParamByName("sw_name").SetText(name);
  query->ParamByName("target_platform").SetText(platform);
  InTransaction(connection, TTransaction::Read, [&] {
    query->Open();
    if (!query->Eof()) record->FillFromTitleRow(connection, *query);
  });
  return record;
}

void TSoftwareRec::Clear() { *this = TSoftwareRec(); }

void TSoftwareRec::AddTag(const std::string& tag) {
  std::string trimmed = TrimBlanksAndControls(tag);
  if (trimmed.empty()) return;
  // The spelling added first stays, and so does its place in the order.
  for (const auto& present : tags)
    if (SameTextAscii(present, trimmed)) return;
  tags.push_back(std::move(trimmed));
}

void TSoftwareRec::SetVersion(std::int32_t major, std::int32_t minor, std::int32_t revision) {
  main_ver = major;
  sub_ver = minor;
  rev = revision;
}

std::int64_t TSoftwareRec::VersionNum() const { return NumberedVersion(main_ver, sub_ver, rev); }

// A dated number is split by the same arithmetic: 1700000000 becomes 1, 700 and 0, from which
// VersionNum() builds 1700000000 again.
void TSoftwareRec::SetVersionNum(std::int64_t number) {
  auto parts = SplitVersionNum(number);
  main_ver = parts.Major;
  sub_ver = parts.Minor;
  rev = parts.Revision;
}

std::string TSoftwareRec::VersionText() const {
  return std::to_string(main_ver) + "." + std::to_string(sub_ver) + "." + std::to_string(rev);
}

void TSoftwareRec::FillFromTitleRow(TDBConnection& connection, const TDBQuery& query) {
  sw_id = query.FieldByName("sw_id").AsInt64();
  sw_name = query.FieldByName("sw_name").AsString();
  file_name = query.FieldByName("file_name").AsString();
  // The three parts come from version_num; the row's sw_version text is not read.
  SetVersionNum(query.FieldByName("version_num").AsInt64());
  target_platform = query.FieldByName("target_platform").AsString();
  // Comes last because it selects by the sw_id set above. local_file is left as it was.
  LoadTags(connection);
}

void TSoftwareRec::LoadTags(TDBConnection& connection) {
  // Replaces the list instead of adding to it. Stored tags go in as they are, without AddTag's
  // trimming and comparison.
  ClearTags();
  TDBQuery query(connection);
  query.SetSQL("select `tag` from software_tag where sw_id=:sw_id order by tag_no");
  query.ParamByName("sw_id").SetInt64(sw_id);
  query.Open();
  for (; !query.Eof(); query.Next()) tags.push_back(query.Field(0).AsString());
}

bool TSoftwareRec::LoadById(TDBConnection& connection, std::int64_t id) {
  EnsureConnected(connection);
  bool found = false;
  InTransaction(connection, TTransaction::Read, [&] {
    auto query = NewQuery(connection);
    query->SetSQL("select * from software_title where sw_id=:sw_id");
    query->ParamByName("sw_id").SetInt64(id);
    query->Open();
    // With no such row the record keeps all its earlier fields, and only the result tells the
    // caller.
    found = !query->Eof();
    if (found) FillFromTitleRow(connection, *query);
  });
  return found;
}

bool TSoftwareRec::LocateExisting(TDBConnection& connection) {
  // A known key wins without a query, so changing the name or version of a loaded entry updates
  // that entry rather than looking for another.
  if (sw_id != 0) return true;
  auto query = NewQuery(connection);
  query->SetSQL(
      "select sw_id from software_title where sw_name=:sw_name and version_num=:version_num "
      "and target_platform=:target_platform order by sw_id limit 1");
  query->ParamByName("sw_name").SetText(sw_name);
  query->ParamByName("version_num").SetInt64(VersionNum());
  query->ParamByName("target_platform").SetText(target_platform);
  query->Open();
  if (query->Eof()) return false;
  sw_id = query->Field(0).AsInt64();
  return true;
}

void TSoftwareRec::Save(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress) {
  // Version 0.0.0 stands for the file's own time: shown in local time, numbered in UTC seconds;
  // a program's build signed by the publisher for this name and platform has the signed version.
  const bool dated = VersionNum() == 0;
  const std::string signedVersion = dated && !local_file.empty() ? SignedBuildVersion(local_file, sw_name, target_platform) : "";
  // The signed time comes first, then the file's own, then the given numbers: 2.5.31 has the text
  // "2.5.31" and the number 2005000031. Version 0.0.0 without a readable local_file ends here with
  // an EAppError, before anything is written.
  const std::int64_t versionNum = !signedVersion.empty() ? *DateTimeTextToUnixSeconds(signedVersion)
                                  : dated                ? FileTimeUnixSeconds(local_file)
                                                         : VersionNum();
  const std::string versionText = !signedVersion.empty() ? signedVersion
                                  : dated                ? FormatLocalDateTime(versionNum)
                                                         : VersionText();
  const std::int64_t knownId = sw_id;
  WriteLibrary(
      connection, {sw_name, versionNum, target_platform}, local_file.empty() ? TAuditAction::Edit : TAuditAction::Upload,
      [&] {
        // Every run of this body starts from the id known before the save, so an id set by a run
        // that was not completed cannot pass for a stored entry in the next.
        sw_id = knownId;
        SaveInTransaction(connection, port, progress, versionText, versionNum);
      },
      [&] {
        if (progress) progress(WaitingText, 0);
      });
}

void TSoftwareRec::SaveInTransaction(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress,
                                     const std::string& versionText, std::int64_t versionNum) {
  const bool exists = LocateExisting(connection);
  // The returned id is kept at once: the tags, the file and the signature below are all stored
  // under it.
  sw_id = WriteTitleRow(connection, exists ? sw_id : 0, {sw_name, versionText, versionNum, target_platform, file_name});
  auto query = NewQuery(connection);
  // Clearing the old rows drops the tags the user removed and lets the numbering start at 0 again.
  if (exists) {
    query->SetSQL("delete from software_tag where sw_id=:sw_id");
    query->ParamByName("sw_id").SetInt64(sw_id);
    query->ExecSQL();
  }

  // One row a tag, skipping a tag that the server's collation takes for one already stored.
  query->SetSQL(
      "insert into software_tag(sw_id, tag_no, tag) select :sw_id, :tag_no, :tag from dual "
      "where not exists (select 1 from software_tag where sw_id=:sw_id and tag=:tag)");
  query->ParamByName("sw_id").SetInt64(sw_id);
  std::int32_t tagNo = 0;
  for (const auto& tag : tags) {
    query->ParamByName("tag_no").SetInt32(tagNo);
    query->ParamByName("tag").SetText(tag);
    query->ExecSQL();
    // Counts on by the rows inserted, 1 or 0, so the numbers have no gaps: of three tags with the
    // second one skipped, the others get 0 and 1.
    tagNo += static_cast<std::int32_t>(query->RowsAffected());
  }

  // Must come before the signature, which is looked up with the SHA-256 of the file as stored.
  // Without a local_file it returns at once.
  UploadFile(connection, port, progress);
  if (!local_file.empty()) {
    // The publisher's signature goes with a program's build when its FILE.sig holds one for it.
    const std::string signature =
        SignatureBeside(local_file, {sw_name, target_platform, versionText, ReadStoredFile(connection, sw_id).Sha256});
    if (!signature.empty()) StoreReleaseSignature(connection, sw_id, signature);
  }
}

void TSoftwareRec::UploadFile(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress) {
  if (local_file.empty()) return;
  std::error_code ec;
  // With ec given, a path that cannot be examined counts as no regular file and is refused instead
  // of raising a filesystem error.
  if (!std::filesystem::is_regular_file(PathFromUtf8(local_file), ec)) Refuse(port, "指定的文件不存在");
  if (sw_id == 0) Refuse(port, "软件信息还未保存");
  EnsureConnected(connection);
  TPartProgress afterPart;
  if (progress)
    afterPart = [&](std::uint64_t done, std::uint64_t size) {
      progress(UploadingText, static_cast<int>(std::trunc((static_cast<double>(done) + 1) / static_cast<double>(size) * 100)));
    };
  StoreFileParts(connection, sw_id, PathFromUtf8(local_file), afterPart);
}

void TSoftwareRec::DownloadFile(TDBConnection& connection, TUserPort& port, const TProgressEvent& progress) {
  if (local_file.empty()) Refuse(port, "没有指定目标文件名");
  if (sw_id == 0) Refuse(port, "软件信息还未保存");
  EnsureConnected(connection);
  TPartProgress afterPart;
  if (progress)
    afterPart = [&](std::uint64_t done, std::uint64_t total) {
      // Cut to a whole percent: 1 of 3 shows 33, and the last one shows 100.
      progress(DownloadingText, static_cast<int>(std::trunc(static_cast<double>(done) / static_cast<double>(total) * 100)));
    };
  // Declared outside the read so that Commit can follow the end of the transaction; a failure
  // before that destroys the writer uncommitted.
  std::unique_ptr<TSafeFileWriter> writer;
  InTransaction(connection, TTransaction::Read, [&] {
    const std::int64_t parts = CountFileParts(connection, sw_id);
    if (parts == 0) Refuse(port, "数据库中没有软件对应的文件");
    // Created only once parts are known to exist, so an entry without a file is refused before a
    // writer for the target is made.
    writer = std::make_unique<TSafeFileWriter>(PathFromUtf8(local_file));
    WriteFilePartsTo(connection, sw_id, *writer, parts, afterPart);
  });
  // The file replaces an earlier one only once everything was read and the reading ended well.
  writer->Commit();
}

}  // namespace lanqi
