#include "launcher/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace lanqi {

void InstallChineseTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
}

}  // namespace lanqi
