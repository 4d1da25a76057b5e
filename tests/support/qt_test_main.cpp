// Entry of the window test programs: one application object for all tests.
#include <gtest/gtest.h>

#include <QApplication>

#include "core/app_def.h"

int main(int argc, char** argv) {
  // Window tests never need a screen; listing them at build time must not need one either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setApplicationName(lanqi::AppTitle);
  return RUN_ALL_TESTS();
}
