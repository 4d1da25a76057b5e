/*
 * Stores the programs of the running build in the library one after another and collects what was
 * stored. The data module publishes the first entry and the daemons itself; the two between are
 * uploaded from their files as version 0.0.0. An exception at any step ends the sequence, and no
 * list is returned.
 */
#include "library_cli/library_publish.h"

#include "core/app_def.h"
#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "library/release_signature.h"
#include "library_cli/library_transfer.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

// Stored as the upload dialog stores a signed build: version 0.0.0 takes the signed version.
TPublishedEntry UploadSignedBuild(TfmDM& dm, TUserPort& port, const TProgressEvent& progress, const std::string& file,
                                  const std::string& name) {
  TSoftwareRec record;
  if (const std::string problem = UploadRequestProblem({file, name, "0.0.0", OwnBuildPlatform(), {}}, record);
      !problem.empty())
    throw EAppError("“" + file + "”：" + problem);
  record.Save(dm.AppDB, port, progress);
  // Read back from the library because Save settles the version text without changing the record,
  // which still holds 0.0.0.
  TEntrySignature stored;
  InTransaction(dm.AppDB, TTransaction::Read, [&] { stored = StoredEntrySignature(dm.AppDB, record.sw_id); });
  return {name, stored.Entry.Platform, stored.Entry.Version, true, !stored.Signature.empty()};
}

}  // namespace

std::vector<TPublishedEntry> PublishThisBuild(TfmDM& dm, TUserPort& port, const TProgressEvent& progress) {
  const std::string program = RunningExecutablePath();
  // The tool is expected in the running program's own folder; if it is missing, its upload raises,
  // after the two entries before it were handled.
  const std::string tool =
      PathToUtf8(PathFromUtf8(program).parent_path() / PathFromUtf8(std::string(UpgradeToolEntryName) + ExeSuffix));
  std::vector<TPublishedEntry> published{dm.PublishSelf()};
  published.push_back(UploadSignedBuild(dm, port, progress, program, GetLiteEditionName()));
  published.push_back(UploadSignedBuild(dm, port, progress, tool, UpgradeToolEntryName));
  for (TPublishedEntry& daemon : dm.PublishDeskGuard()) published.push_back(daemon);
  return published;
}

}  // namespace lanqi
