#include "scripted_user_port.h"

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
  if (SelectAnswers.empty() || SelectAnswers.front() < 0) {
    if (!SelectAnswers.empty()) SelectAnswers.pop_front();
    return false;
  }
  index = SelectAnswers.front();
  SelectAnswers.pop_front();
  return true;
}

void TScriptedUserPort::LogLine(TLogLevel level, const std::string& text) { LogLines.emplace_back(level, text); }

}  // namespace lanqi::test
