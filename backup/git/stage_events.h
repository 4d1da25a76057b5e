// What staging a work folder tells while it works: the backup log's lines and how far it is.
#pragma once

#include <functional>
#include <string>

#include "backup/git/work_repo.h"

namespace lanqi {

// How far long work is: a line for the status bar and its percent.
using TProgressEvent = std::function<void(const std::string& text, int percent)>;

struct TStageEvents {
  TWarnEvent Warn;          // a warning of the backup log
  TWarnEvent Note;          // an information line of the backup log
  TProgressEvent Progress;  // may be empty
};

}  // namespace lanqi
