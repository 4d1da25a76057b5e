// lanqi-ops --library-publish: this build's programs into the library, as an administrator
// publishes them by hand (the launcher's 上传, the upload dialog, the daemon's button): the
// admin edition, the lite edition, the upgrade tool and the daemon builds lying beside the
// running program, each as its signature names it.
#pragma once

#include <vector>

#include "core/user_port.h"
#include "library/dm.h"
#include "library/software_rec.h"

namespace lanqi {

// What was stored, in that order; raises when a program is missing or the library refuses.
std::vector<TPublishedEntry> PublishThisBuild(TfmDM& dm, TUserPort& port, const TProgressEvent& progress);

}  // namespace lanqi
