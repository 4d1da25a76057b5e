// The user-interaction port answered with Qt dialogs over the active window.
#pragma once

#include "core/user_port.h"

namespace lanqi {

class TQtUserPort : public TUserPort {
 public:
  TMsgResult MessageBox(const TMessageRequest& request) override;
  bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
  bool SelectItem(const std::string& title, const std::string& prompt, const std::vector<std::string>& items,
                  int& index) override;
  bool SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters, std::string& path) override;
  bool SelectSaveFile(const std::string& title, std::string& path) override;
  bool SelectFolder(const std::string& title, std::string& path) override;
  // Windows without an operation log of their own send its lines to the standard error stream.
  void LogLine(TLogLevel level, const std::string& text) override;
};

}  // namespace lanqi
