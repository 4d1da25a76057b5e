// A user who answers from a script and remembers everything shown to them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/user_port.h"

namespace lanqi::test {

struct TShownMessage {
  TMessageRequest Request;
  TMsgResult Answer;
};

class TScriptedUserPort : public TUserPort {
 public:
  // Answers for the coming message boxes, in order; a box with no scripted answer gets its
  // default button.
  std::deque<TMsgResult> MessageAnswers;
  // Answers for the coming input boxes; none scripted means the box is cancelled.
  std::deque<std::string> InputAnswers;
  // Answers for the coming selection boxes; -1 means cancelled.
  std::deque<int> SelectAnswers;

  // Answers for the coming file dialogs: the chosen path; an empty text means cancelled.
  std::deque<std::string> FileAnswers;

  std::vector<TShownMessage> Messages;
  // Title and proposed path of every file dialog shown.
  std::vector<std::pair<std::string, std::string>> FileDialogs;
  std::vector<std::string> InputPrompts;
  std::vector<std::string> SelectPrompts;
  std::vector<std::pair<TLogLevel, std::string>> LogLines;

  TMsgResult MessageBox(const TMessageRequest& request) override;
  bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
  bool SelectItem(const std::string& title, const std::string& prompt, const std::vector<std::string>& items,
                  int& index) override;
  bool SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters, std::string& path) override;
  bool SelectSaveFile(const std::string& title, std::string& path) override;
  // Answered from FileAnswers like the file dialogs.
  bool SelectFolder(const std::string& title, std::string& path) override;
  void LogLine(TLogLevel level, const std::string& text) override;

 private:
  bool AnswerFileDialog(const std::string& title, std::string& path);
};

}  // namespace lanqi::test
