/*
 * Puts the program's questions to the user with Qt's modal dialogs, turning its own kinds, buttons
 * and texts into Qt's and the replies back again. The input and selection methods return false on
 * cancel and leave the caller's value as it was. The dialogs run their own event loop and belong
 * to the GUI thread. Log lines open no dialog and go to the standard error stream.
 */
#include "launcher/qt_user_port.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>
#include <iostream>

namespace lanqi {

namespace {

// An open modal dialog comes first, so that a new one stacks above it instead of behind it. With
// no active window the result is null and the dialog has no owner.
QWidget* DialogOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

QString TitleOf(const std::string& title) {
  return title.empty() ? QCoreApplication::applicationName() : QString::fromStdString(title);
}

// A path the user chose, in the system's own form: Qt's dialogs answer with '/' on every system,
// and the rest of the program (Git's shell paths, the plans) reads a Windows path with '\'. No
// trailing separator is left, except a root's ("C:\" stays, "C:" would mean another folder).
std::string ChosenPath(const QString& chosen) {
  QString path = QDir::toNativeSeparators(chosen);
  if (!QDir(chosen).isRoot())
    while (path.size() > 1 && path.endsWith(QDir::separator())) path.chop(1);
  return path.toStdString();
}

QMessageBox::Icon IconOf(TMsgKind kind) {
  switch (kind) {
    case TMsgKind::Information:
      return QMessageBox::Information;
    case TMsgKind::Warning:
      return QMessageBox::Warning;
    case TMsgKind::Error:
      return QMessageBox::Critical;
    case TMsgKind::Confirmation:
      return QMessageBox::Question;
    case TMsgKind::Plain:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OKCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case TMsgButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case TMsgButtons::OK:
      break;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton ButtonOf(TMsgResult result) {
  switch (result) {
    case TMsgResult::Cancel:
      return QMessageBox::Cancel;
    case TMsgResult::Yes:
      return QMessageBox::Yes;
    case TMsgResult::No:
      return QMessageBox::No;
    case TMsgResult::OK:
      break;
  }
  return QMessageBox::Ok;
}

TMsgResult ResultOf(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return TMsgResult::OK;
    case QMessageBox::Yes:
      return TMsgResult::Yes;
    case QMessageBox::No:
      return TMsgResult::No;
    // Covers Cancel and any code without a match, so an unexpected reply is not taken for consent.
    default:
      return TMsgResult::Cancel;
  }
}

}  // namespace

TMsgResult TQtUserPort::MessageBox(const TMessageRequest& request) {
  QMessageBox box(IconOf(request.Kind), TitleOf(request.Title), QString::fromStdString(request.Text),
                  ButtonsOf(request.Buttons), DialogOwner());
  box.setDefaultButton(ButtonOf(request.DefaultButton));
  // Closing the box without a button answers Cancel or No, never OK or Yes.
  if (request.Buttons == TMsgButtons::OKCancel) box.setEscapeButton(QMessageBox::Cancel);
  if (request.Buttons == TMsgButtons::YesNo) box.setEscapeButton(QMessageBox::No);
  // A box with OK alone has no escape button set: Qt uses a single button as the escape one, so
  // closing it answers OK.
  return ResultOf(box.exec());
}

bool TQtUserPort::InputQuery(const std::string& title, const std::string& prompt, std::string& value) {
  bool ok = false;
  QString answer = QInputDialog::getText(DialogOwner(), TitleOf(title), QString::fromStdString(prompt),
                                         QLineEdit::Normal, QString::fromStdString(value), &ok);
  // An empty answer confirmed with OK still counts and replaces value.
  if (ok) value = answer.toStdString();
  return ok;
}

bool TQtUserPort::SelectItem(const std::string& title, const std::string& prompt,
                             const std::vector<std::string>& items, int& index) {
  QStringList choices;
  for (const auto& item : items) choices << QString::fromStdString(item);
  bool ok = false;
  QString answer = QInputDialog::getItem(DialogOwner(), TitleOf(title), QString::fromStdString(prompt), choices,
                                         index, false, &ok);
  // The list is not editable, so the answer is one of the items. It is found by text, first match:
  // with items a, b, a, choosing the last gives 0.
  if (ok) index = static_cast<int>(choices.indexOf(answer));
  return ok;
}

bool TQtUserPort::SelectOpenFile(const std::string& title, const std::vector<TFileFilter>& filters,
                                 std::string& path) {
  // A filter with description Text and pattern *.txt becomes "Text (*.txt)"; the dialog takes the
  // pattern from the parentheses and splits the filters at the double semicolons.
  QStringList choices;
  for (const auto& filter : filters)
    choices << QString::fromStdString(filter.Description + " (" + filter.Pattern + ")");
  QString chosen = QFileDialog::getOpenFileName(DialogOwner(), TitleOf(title), QString::fromStdString(path),
                                                choices.join(";;"));
  if (chosen.isEmpty()) return false;
  path = ChosenPath(chosen);
  return true;
}

bool TQtUserPort::SelectFolder(const std::string& title, std::string& path) {
  // The incoming path is not passed to the dialog, so here it serves for output only.
  const QString chosen = QFileDialog::getExistingDirectory(DialogOwner(), TitleOf(title));
  if (chosen.isEmpty()) return false;
  path = ChosenPath(chosen);
  return true;
}

bool TQtUserPort::SelectSaveFile(const std::string& title, std::string& path) {
  // The dialog asks before an existing file is overwritten.
  QString chosen = QFileDialog::getSaveFileName(DialogOwner(), TitleOf(title), QString::fromStdString(path));
  // The dialog reports cancelling as an empty string; path then keeps the suggestion it came with.
  if (chosen.isEmpty()) return false;
  path = ChosenPath(chosen);
  return true;
}

void TQtUserPort::LogLine(TLogLevel level, const std::string& text) {
  // The level is the index into LogLevelNames, so a new level needs an entry there.
  std::clog << "[" << LogLevelNames[level] << "] " << text << '\n';
}

}  // namespace lanqi
