// The user port of the command line: it asks nothing (every question is answered no), and what
// a window would show or log goes to the error stream.
#pragma once

#include <ostream>

#include "core/user_port.h"

namespace lanqi {

class TConsolePort : public TUserPort {
 public:
  explicit TConsolePort(std::ostream& err) : FErr(err) {}
  TMsgResult MessageBox(const TMessageRequest& request) override;
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool SelectItem(const std::string&, const std::string&, const std::vector<std::string>&, int&) override { return false; }
  bool SelectOpenFile(const std::string&, const std::vector<TFileFilter>&, std::string&) override { return false; }
  bool SelectSaveFile(const std::string&, std::string&) override { return false; }
  bool SelectFolder(const std::string&, std::string&) override { return false; }
  void LogLine(TLogLevel, const std::string& text) override { FErr << text << '\n'; }

 private:
  std::ostream& FErr;
};

}  // namespace lanqi
