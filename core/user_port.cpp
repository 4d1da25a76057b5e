/*
 * Builds the usual boxes as fixed requests to the virtual MessageBox, so they look and behave
 * alike whatever implements it. The boxes with a single button ignore the answer; the two
 * questions reduce it to a bool.
 */
#include "core/user_port.h"

namespace lanqi {

void TUserPort::ShowMessage(const std::string& text) {
  MessageBox({TMsgKind::Plain, "", text, TMsgButtons::OK, TMsgResult::OK});
}

void TUserPort::ShowInfo(const std::string& text) {
  MessageBox({TMsgKind::Information, "", text, TMsgButtons::OK, TMsgResult::OK});
}

void TUserPort::ShowError(const std::string& text) {
  MessageBox({TMsgKind::Error, "错误", text, TMsgButtons::OK, TMsgResult::OK});
}

bool TUserPort::ConfirmOKCancel(const std::string& title, const std::string& text, bool cancelIsDefault) {
  auto defaultButton = cancelIsDefault ? TMsgResult::Cancel : TMsgResult::OK;
  // Any answer but OK counts as a refusal.
  return MessageBox({TMsgKind::Confirmation, title, text, TMsgButtons::OKCancel, defaultButton}) ==
         TMsgResult::OK;
}

bool TUserPort::AskYesNo(const std::string& title, const std::string& text, bool noIsDefault) {
  auto defaultButton = noIsDefault ? TMsgResult::No : TMsgResult::Yes;
  return MessageBox({TMsgKind::Confirmation, title, text, TMsgButtons::YesNo, defaultButton}) ==
         TMsgResult::Yes;
}

void TUserPort::ReportError(const std::string& text) {
  // Unlike ShowError, this leaves the title empty, which stands for the application title.
  MessageBox({TMsgKind::Error, "", text, TMsgButtons::OK, TMsgResult::OK});
}

}  // namespace lanqi
