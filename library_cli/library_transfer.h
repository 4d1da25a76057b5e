// The library's file transfers for scripts: a download checked as the window's is (and, for the
// program's own builds, by the publisher's signature), and an upload by the dialog's rules.
#pragma once

#include <string>
#include <vector>

#include "core/user_port.h"
#include "library/db_connection.h"
#include "library/software_rec.h"

namespace lanqi {

struct TDownloadRequest {
  std::string Name;
  std::string Version;   // empty: the newest
  std::string Platform;  // empty: this computer's
  std::string File;
};

// Raises EAppError, or ESilentAbort after telling port why.
void DownloadFromLibrary(TDBConnection& connection, TUserPort& port, const TDownloadRequest& request,
                         const TProgressEvent& progress);

struct TUploadRequest {
  std::string File;
  std::string Name;
  std::string Version;  // "major.minor.revision"; 0.0.0: the file's time, or a signed build's
  std::string Platform;
  std::vector<std::string> Tags;
};

// Why the request breaks the dialog's rules, or empty text; fills record when it does not.
std::string UploadRequestProblem(const TUploadRequest& request, TSoftwareRec& record);

}  // namespace lanqi
