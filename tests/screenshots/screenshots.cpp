// Renders the windows offscreen into PNG files: lanqi-screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <iostream>

#include "app_cfg.h"
#include "app_def.h"
#include "dm.h"
#include "fm_main.h"
#include "qt_translation.h"
#include "scripted_user_port.h"

using namespace lanqi;

namespace {

bool SaveWindow(QWidget& window, const QDir& folder, const QString& name) {
  window.show();
  QApplication::processEvents();
  QString path = folder.filePath(name);
  bool saved = window.grab().save(path);
  std::cout << (saved ? "wrote " : "FAILED ") << path.toStdString() << '\n';
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(AppTitle);
  InstallChineseTranslation();
  if (argc != 2) {
    std::cerr << "usage: lanqi-screenshots OUTPUT-FOLDER\n";
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  folder.mkpath(".");

  test::TScriptedUserPort port;
  TAppConfig config((QDir::tempPath() + "/lanqi-screenshots.cfg").toStdString(), false);
  TfmDM dm(config);
  TfmMain launcher(dm, port);
  return SaveWindow(launcher, folder, "launcher.png") ? 0 : 1;
}
