// A QApplication for the window tests. Without a display they run on the offscreen platform
// with a 1600 x 1000 screen, so the default window size fits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir configDir;
#ifdef OSTREL_WANTS_DISPLAY
  // Grabs real windows of another process; listing the tests at build time needs no display.
  const bool wantsDisplay = !::testing::GTEST_FLAG(list_tests);
#else
  const bool wantsDisplay = false;
#endif
  if (!wantsDisplay || !std::getenv("DISPLAY")) {
    const QString config = configDir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(R"({"screens":[{"name":"test","x":0,"y":0,"width":1600,"height":1000,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
      file.close();
    }
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toUtf8());
  }
  QApplication application(argc, argv);
  OstrelImport::ApplyDarkPalette(application);
  return RUN_ALL_TESTS();
}
