/*
 * Installs a translator owned by the application, which must exist first; if loading fails,
 * nothing is installed.
 */
#include "launcher/qt_translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace lanqi {

void InstallChineseTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load("qtbase_zh_CN", ":/translations"))
    QCoreApplication::installTranslator(translator);
}

}  // namespace lanqi
