// The user port of a window with an operation log of its own: dialogs go to the program's port,
// log lines to the window.
#pragma once

#include <functional>

#include "core/user_port.h"

namespace lanqi {

// Wraps another TUserPort and replaces just its logging: each dialog call is forwarded with its
// arguments and result unchanged, so an answer lands directly in the caller's value, index or
// path. LogLine calls the sink at once on the thread of the caller, without queueing. The wrapped
// port is held by reference and must outlive this object, and the sink is called without a check,
// so it must hold a function.
class TWindowLogPort : public TUserPort {
 public:
  using TLogSink = std::function<void(TLogLevel level, const std::string& text)>;
  TWindowLogPort(TUserPort& dialogs, TLogSink log) : FDialogs(dialogs), FLog(std::move(log)) {}

  TMsgResult MessageBox(const TMessageRequest& request) override { return FDialogs.MessageBox(request); }
  bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override {
    return FDialogs.InputQuery(title, prompt, value);
  }
  bool SelectItem(const std::string& title, const std::string& prompt, const std::vector<std::string>& items,
                  int& index) override {
    return FDialogs.SelectItem(title, prompt, items, index);
  }
  bool SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters, std::string& path) override {
    return FDialogs.SelectOpenFile(title, filters, path);
  }
  bool SelectSaveFile(const std::string& title, std::string& path) override { return FDialogs.SelectSaveFile(title, path); }
  bool SelectFolder(const std::string& title, std::string& path) override { return FDialogs.SelectFolder(title, path); }
  void LogLine(TLogLevel level, const std::string& text) override { FLog(level, text); }

 private:
  TUserPort& FDialogs;
  TLogSink FLog;
};

}  // namespace lanqi
