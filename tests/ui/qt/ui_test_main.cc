// One QApplication for every window test, created after GoogleTest has its
// arguments, and headless unless the caller chose a platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "ui/qt/qt_form.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vexmora::ui::qt::PrepareApplication(app);
  return RUN_ALL_TESTS();
}
