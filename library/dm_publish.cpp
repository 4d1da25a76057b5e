// Files stored whole under fixed names: this program's builds, the upgrade tool, the daemon.
#include <charconv>
#include <filesystem>

#include "core/app_cfg.h"
#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/date_time_text.h"
#include "core/utf8_path.h"
#include "library/dm.h"
#include "library/file_parts.h"
#include "library/library_audit.h"
#include "library/library_write.h"
#include "library/release_signature.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// The last component of a stored file name, which may come from any system; names that would
// leave the target folder or name no file are refused.
std::string SafeFileName(const std::string& stored) {
  // Both separators count on every system, so "C:\tools\a.exe" and "tools/a.exe" both give
  // "a.exe", while "tools/" gives an empty name and is refused.
  const std::string name = LastPathComponent(stored);
  if (name.empty() || name == "." || name == "..")
    throw EAppError("数据库中保存的文件名“" + stored + "”无效，无法写入");
  return name;
}

}  // namespace

std::string TfmDM::GetLatestSelfVersion() {
  EnsureConnected(AppDB);
  std::string latest;
  InTransaction(AppDB, TTransaction::Read, [&] {
    auto query = NewQuery(AppDB);
    query->SetSQL(
        "select max(sw_version) from software_title where sw_name=:sw_name and target_platform=:target_platform");
    query->ParamByName("sw_name").SetText(GetAdminEditionName());
    query->ParamByName("target_platform").SetText(OwnBuildPlatform());
    query->Open();
    // max() without group by yields one row even when no entry matches, so that case arrives here
    // as a null field and not as Eof.
    if (!query->Eof()) latest = query->Field(0).AsString();
  });
  return latest;
}

TPublishedEntry TfmDM::PublishFile(const std::string& name, const std::string& path, const std::string& platform,
                                   const std::string& versionText, std::int64_t versionNum) {
  TPublishedEntry published{name, platform, versionText, false, false};
  // Publishing the same build from two computers at once leaves one entry, not two.
  WriteLibrary(AppDB, {name, std::nullopt, platform}, TAuditAction::Publish, [&] {
    auto query = NewQuery(AppDB);
    query->SetSQL(
        "select sw_id from software_title where sw_name=:sw_name and target_platform=:target_platform "
        "order by sw_version desc limit 1");
    query->ParamByName("sw_name").SetText(name);
    query->ParamByName("target_platform").SetText(platform);
    query->Open();
    const std::int64_t found = query->Eof() ? 0 : query->Field(0).AsInt64();
    const std::int64_t id = WriteTitleRow(
        AppDB, found, {name, versionText, versionNum, platform, PathToUtf8(PathFromUtf8(path).filename()), false});
    StoreFileParts(AppDB, id, PathFromUtf8(path));
    // The publisher's signature goes with the build when its FILE.sig holds one for this entry.
    const std::string signature = SignatureBeside(path, {name, platform, versionText, ReadStoredFile(AppDB, id).Sha256});
    if (!signature.empty()) StoreReleaseSignature(AppDB, id, signature);
    published.Signed = !signature.empty();
  });
  return published;
}

std::string TfmDM::FetchLatestFile(const std::string& folder, const std::string& name, const std::string& platform,
                                   const TFetchCheck& check) {
  EnsureConnected(AppDB);
  std::string target;
  std::unique_ptr<TSafeFileWriter> writer;
  InTransaction(AppDB, TTransaction::Read, [&] {
    auto query = NewQuery(AppDB);
    query->SetSQL(
        "select sw_id, file_name from software_title where sw_name=:sw_name and target_platform=:target_platform "
        "order by version_num desc limit 1");
    query->ParamByName("sw_name").SetText(name);
    query->ParamByName("target_platform").SetText(platform);
    query->Open();
    if (query->Eof()) return;
    const std::int64_t id = query->Field(0).AsInt64();
    const std::string path = PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(SafeFileName(query->Field(1).AsString())));
    // A refused entry costs no transfer: the bytes are then checked against the stored digest.
    if (check) check(id);
    writer = std::make_unique<TSafeFileWriter>(PathFromUtf8(path));
    WriteFilePartsTo(AppDB, id, *writer, std::nullopt);
    target = path;
  });
  // The file replaces an earlier one only once everything was read and the reading ended well.
  if (writer) writer->Commit();
  return target;
}

TPublishedEntry TfmDM::PublishSelf() {
  return PublishFile(GetAdminEditionName(), RunningExecutablePath(), OwnBuildPlatform(), BuildTime,
              *DateTimeTextToUnixSeconds(BuildTime));
}

std::optional<TPublishedEntry> TfmDM::PublishByVersionFile(const std::string& fileName) {
  // Both files are looked for beside the running program, where a build puts them.
  const auto folder = PathFromUtf8(RunningExecutablePath()).parent_path();
  const auto exe = folder / PathFromUtf8(fileName);
  const auto versionFile = (folder / PathFromUtf8(fileName)).replace_extension(".version");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(exe, ec) || !std::filesystem::is_regular_file(versionFile, ec))
    return std::nullopt;
  TAppConfig version(PathToUtf8(versionFile), false);
  const std::string numberText = version.GetValue("version_num");
  std::int64_t number = 0;
  const char* end = numberText.data() + numberText.size();
  auto [stop, ec2] = std::from_chars(numberText.data(), end, number);
  if (numberText.empty() || ec2 != std::errc() || stop != end)
    throw EAppError("“" + PathToUtf8(versionFile) + "”中的version_num“" + numberText + "”不是有效的整数");
  return PublishFile(version.GetValue("app_title"), PathToUtf8(exe), version.GetValue("os_arch"),
                     version.GetValue("version_str"), number);
}

std::vector<TPublishedEntry> TfmDM::PublishDeskGuard() {
  const std::string names[] = {std::string("DeskGuard32") + ExeSuffix, std::string("DeskGuard64") + ExeSuffix};
  std::vector<TPublishedEntry> published;
  for (const auto& name : names)
    if (auto entry = PublishByVersionFile(name)) published.push_back(*entry);
  if (published.empty())
    throw EAppError("没有找到桌面守卫的发行文件，没有上传任何文件：在“" +
                    PathToUtf8(PathFromUtf8(RunningExecutablePath()).parent_path()) + "”中找的是" + names[0] + "、" +
                    names[1] + "和它们的.version文件");
  return published;
}

std::string TfmDM::FetchProgram(const std::string& folder, const std::string& name, const std::string& platform) {
  TEntrySignature signature;
  const std::string path = FetchLatestFile(folder, name, platform, [&](std::int64_t swId) {
    signature = StoredEntrySignature(AppDB, swId);
    if (const std::string problem = ReleaseSignatureProblem(signature.Entry, signature.Signature); !problem.empty())
      throw EAppError(problem + "，没有下载");
  });
  if (path.empty()) return path;
  // The signature stays beside the program, so that the program can be checked again where it is.
  if (!ReplaceFileWith(path + ".sig", SignatureFileText(signature))) throw EAppError("无法写入“" + path + ".sig”");
  SetFileExecutable(path);
  return path;
}

std::string TfmDM::FetchSelf(const std::string& folder, bool lite) {
  return FetchProgram(folder, lite ? GetLiteEditionName() : GetAdminEditionName(), OwnBuildPlatform());
}

// Asks for the Windows platform whatever system this program itself was built for.
std::string TfmDM::FetchDeskGuard(const std::string& folder) {
  return FetchProgram(folder, DeskGuardEntryName, GetWinPlatform());
}

}  // namespace lanqi
