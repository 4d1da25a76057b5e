/*
 * Turns download and upload requests into work on a TSoftwareRec. A download finds the entry,
 * checks the signature where the entry's name calls for one, and then writes the file. For an
 * upload the request is only checked and copied into the record; the caller saves it afterwards.
 */
#include "library_cli/library_transfer.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "library/dm.h"
#include "library/release_signature.h"
#include "library/version_scheme.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// "major.minor.revision" within the dialog's boxes.
bool ReadVersion(const std::string& text, TSoftwareRec& record) {
  int parts[3] = {};
  const int limits[3] = {MaxMajorVersion, MaxMinorVersion, MaxRevision};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // The dot is demanded before the second and third number, so "1.2" fails in the third round.
    if (i > 0 && (at == end || *at++ != '.')) return false;
    const auto [stop, error] = std::from_chars(at, end, parts[i]);
    // An overflow is reported as an error and a minus sign is caught by the range test. Leading
    // zeros pass: "01.2.3" reads as 1.2.3.
    if (error != std::errc() || stop == at || parts[i] < 0 || parts[i] > limits[i]) return false;
    at = stop;
  }
  if (at != end) return false;
  record.SetVersion(parts[0], parts[1], parts[2]);
  return true;
}

}  // namespace

void DownloadFromLibrary(TDBConnection& connection, TUserPort& port, const TDownloadRequest& request,
                         const TProgressEvent& progress) {
  const std::string platform = request.Platform.empty() ? GetWinPlatform() : request.Platform;
  auto record = TSoftwareRec::CreateFind(connection, request.Name, request.Version, platform);
  if (record->sw_id == 0)
    throw EAppError("软件库中没有“" + request.Name + "”（" + platform +
                    (request.Version.empty() ? "" : "，版本" + request.Version) + "）");
  // Checked before DownloadFile, so a refused entry writes nothing to the target.
  if (IsSignedProgramEntry(record->sw_name)) {
    TEntrySignature stored;
    InTransaction(connection, TTransaction::Read, [&] { stored = StoredEntrySignature(connection, record->sw_id); });
    if (const std::string problem = ReleaseSignatureProblem(stored.Entry, stored.Signature); !problem.empty())
      throw EAppError(problem + "，没有下载");
  }
  record->local_file = request.File;
  record->DownloadFile(connection, port, progress);
}

std::string UploadRequestProblem(const TUploadRequest& request, TSoftwareRec& record) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(PathFromUtf8(request.File), ec)) return "指定的文件不存在";
  if (request.Name.empty()) return "没有指定软件名称";
  if (std::find(TargetPlatforms.begin(), TargetPlatforms.end(), request.Platform) == TargetPlatforms.end())
    return "运行平台“" + request.Platform + "”不是 Win64、Win32、Ubuntu/Debian 或 其它Linux";
  // The last check, since it is the first step that changes the record: whenever a problem is
  // returned, the record is as it was. "0.0.0" passes and makes Save take the version from the
  // file.
  if (!ReadVersion(request.Version, record))
    return "版本“" + request.Version + "”不是“主版本.次版本.修订号”（最大 " + std::to_string(MaxMajorVersion) + "." +
           std::to_string(MaxMinorVersion) + "." + std::to_string(MaxRevision) + "）";
  record.sw_name = request.Name;
  record.target_platform = request.Platform;
  record.local_file = request.File;
  record.file_name = PathToUtf8(PathFromUtf8(request.File).filename());
  for (const std::string& tag : request.Tags) record.AddTag(tag);
  return "";
}

}  // namespace lanqi
