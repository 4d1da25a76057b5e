/*
 * Answers each dialog from the front of its queue and records the call, so a test fills the queues
 * first and inspects the records afterwards. Message boxes have a queue of their own, while the
 * open, save and folder dialogs share one and must be scripted in the order they appear.
 */
#include "tests/support/scripted_user_port.h"

namespace lanqi::test {

TMsgResult TScriptedUserPort::MessageBox(const TMessageRequest& request) {
  TMsgResult answer = request.DefaultButton;
  if (!MessageAnswers.empty()) {
    answer = MessageAnswers.front();
    MessageAnswers.pop_front();
  }
  Messages.push_back({request, answer});
  return answer;
}

bool TScriptedUserPort::InputQuery(const std::string&, const std::string& prompt, std::string& value) {
  InputPrompts.push_back(prompt);
  if (InputAnswers.empty()) return false;
  value = InputAnswers.front();
  InputAnswers.pop_front();
  return true;
}

bool TScriptedUserPort::SelectItem(const std::string&, const std::string& prompt, const std::vector<std::string>&,
                                   int& index) {
  SelectPrompts.push_back(prompt);
  // An empty queue and a negative answer both cancel and leave index alone, but only the negative
  // answer is used up.
  if (SelectAnswers.empty() || SelectAnswers.front() < 0) {
    if (!SelectAnswers.empty()) SelectAnswers.pop_front();
    return false;
  }
  index = SelectAnswers.front();
  SelectAnswers.pop_front();
  return true;
}

bool TScriptedUserPort::AnswerFileDialog(const std::string& title, std::string& path) {
  // Recorded before path is overwritten, so the entry holds the proposed path and not the answer.
  FileDialogs.emplace_back(title, path);
  if (FileAnswers.empty()) return false;
  std::string answer = FileAnswers.front();
  FileAnswers.pop_front();
  if (answer.empty()) return false;
  path = answer;
  return true;
}

bool TScriptedUserPort::SelectOpenFile(const std::string& title, const std::vector<TFileFilter>&, std::string& path) {
  return AnswerFileDialog(title, path);
}

bool TScriptedUserPort::SelectFolder(const std::string& title, std::string& path) {
  return AnswerFileDialog(title, path);
}

bool TScriptedUserPort::SelectSaveFile(const std::string& title, std::string& path) {
  return AnswerFileDialog(title, path);
}

void TScriptedUserPort::LogLine(TLogLevel level, const std::string& text) { LogLines.emplace_back(level, text); }

}  // namespace lanqi::test
