// How the core talks to the user without knowing any window toolkit: the windows answer with
// real dialogs, the tests with scripted answers.
#pragma once

#include <string>
#include <vector>

#include "core/app_def.h"

namespace lanqi {

enum class TMsgKind { Plain, Information, Warning, Error, Confirmation };
enum class TMsgButtons { OK, OKCancel, YesNo };
enum class TMsgResult { OK, Cancel, Yes, No };

// One choice of file type in a file dialog, e.g. {"可执行文件", "*.exe"}.
struct TFileFilter {
  std::string Description;
  std::string Pattern;
};

struct TMessageRequest {
  TMsgKind Kind = TMsgKind::Plain;
  std::string Title;  // empty: the application title
  std::string Text;
  TMsgButtons Buttons = TMsgButtons::OK;
  TMsgResult DefaultButton = TMsgResult::OK;
};

class TUserPort {
 public:
  virtual ~TUserPort() = default;

  virtual TMsgResult MessageBox(const TMessageRequest& request) = 0;
  // Input box: true when confirmed; value holds the preset and receives the answer.
  virtual bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) = 0;
  // Selection box: true when confirmed; index holds the preset and receives the choice.
  virtual bool SelectItem(const std::string& title, const std::string& prompt,
                          const std::vector<std::string>& items, int& index) = 0;
  // File-open dialog: true when a file was chosen; path receives it.
  virtual bool SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters,
                              std::string& path) = 0;
  // File-save dialog that asks before overwriting: true when confirmed; path holds the proposed
  // name and receives the chosen path.
  virtual bool SelectSaveFile(const std::string& title, std::string& path) = 0;
  // Folder dialog: true when a folder was chosen; path receives it, without trailing delimiter.
  virtual bool SelectFolder(const std::string& title, std::string& path) = 0;
  // One line of the operation log of the window that runs the operation.
  virtual void LogLine(TLogLevel level, const std::string& text) = 0;

  // The usual boxes, built on MessageBox.
  void ShowMessage(const std::string& text);
  void ShowInfo(const std::string& text);
  void ShowError(const std::string& text);  // titled "错误"
  bool ConfirmOKCancel(const std::string& title, const std::string& text, bool cancelIsDefault);
  bool AskYesNo(const std::string& title, const std::string& text, bool noIsDefault);
  // The application's top-level error report.
  void ReportError(const std::string& text);
};

}  // namespace lanqi
