/*
 * Sends the progress reports of the work's thread through Post, so that the indicator is touched
 * just on the window's thread.
 */
#include "ui_common/busy_job.h"

#include "ui_common/qt_text.h"

namespace lanqi {

std::function<void(const std::string& text, int percent)> TBusyJob::Progress() {
  return [this](const std::string& text, int percent) {
    Post([this, text, percent] { FIndicator.ShowProgress(Text(text), percent); });
  };
}

}  // namespace lanqi
