/*
 * Prints message boxes to the error stream and answers Cancel unless OK is offered alone.
 */
#include "core/console_port.h"

namespace lanqi {

TMsgResult TConsolePort::MessageBox(const TMessageRequest& request) {
  FErr << request.Text << '\n';
  return request.Buttons == TMsgButtons::OK ? TMsgResult::OK : TMsgResult::Cancel;
}

}  // namespace lanqi
