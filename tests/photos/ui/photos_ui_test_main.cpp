// A QApplication for the picture tests: the offscreen platform with a 1600 x 1000 screen, Qt
// Multimedia on its FFmpeg backend, and a data folder of its own for the portable cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "photos/ui/display_image.h"
#include "photos/ui/preview_controller.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(R"({"screens":[{"name":"test","x":0,"y":0,"width":1600,"height":1000,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    file.close();
  }
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toUtf8());
  // The process-wide portable cache and the shared thumbnail cache live in this run's folder.
  qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
  OstrelImport::ChooseMediaBackend();
  QApplication application(argc, argv);
  OstrelImport::SetDecoderProgram(OSTREL_DECODER);
  return RUN_ALL_TESTS();
}
