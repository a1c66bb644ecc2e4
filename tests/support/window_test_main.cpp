// A QApplication for the window tests. Without a display they run on the offscreen platform
// with a 1600 x 1000 screen, so the default window size fits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

#include "app/app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef OSTREL_TEST_AS_NOBODY
  // Permission tests need a user that permissions apply to: root reads every folder. Dropped
  // before any thread starts, so the whole program (and its scan threads) runs as nobody.
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                           ::setresuid(65534, 65534, 65534) != 0)) {
    return 2;
  }
#endif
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
