#pragma once
// Cards made of real files for the gallery and scan tests, and the window's gallery parts.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "photos/ui/gallery.h"
#include "settings/app_settings.h"
#include "sources/ui/scan_controller.h"
#include "tests/support/window_test_support.h"

namespace OstrelTest {

constexpr long long kBaseTime = 1709805600;  // 2024-03-07 10:00:00 UTC

// A file on the card with its modification time (seconds after kBaseTime).
inline void PutFile(const std::string& path, const std::string& bytes, long long secondsAfterBase) {
  WriteFile(path, bytes);
  SetMtime(path, kBaseTime + secondsAfterBase);
}

// A JPEG picture whose look depends on `pattern` only: equal patterns hash equal, different
// patterns far apart. `shade` moves the brightness a little without changing the look.
inline void PutJpeg(const std::string& path, int pattern, long long secondsAfterBase,
                    int shade = 0) {
  QImage image(96, 64, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  for (int band = 0; band < 8; ++band) {
    // Each pattern lights a different set of vertical bands.
    const bool lit = ((pattern * 37 + band * 11) % 5) < 2;
    const int v = std::clamp((lit ? 220 : 30) + shade, 0, 255);
    painter.fillRect(band * 12, 0, 12, 64, QColor(v, v, v));
  }
  painter.end();
  MakeDirs(path.substr(0, path.rfind('/')));
  image.save(QString::fromStdString(path), "JPG", 90);
  SetMtime(path, kBaseTime + secondsAfterBase);
}

inline void UseSource(const std::string& path) {
  OstrelImport::SetSourcePaths({path});
  OstrelImport::SetLastDeviceId(path);
}

inline OstrelImport::Gallery* GalleryOf(OstrelImport::MainWindow* w) {
  return w->findChild<OstrelImport::Gallery*>(QStringLiteral("Gallery"));
}
inline OstrelImport::ScanController* ScansOf(OstrelImport::MainWindow* w) {
  return w->findChild<OstrelImport::ScanController*>(QStringLiteral("ScanController"));
}

// Waits until the gallery shows exactly `count` items and no scan is in flight.
inline bool WaitForItems(OstrelImport::MainWindow* w, int count, int timeoutMs = 10000) {
  return WaitFor(
      [&] { return ScansOf(w)->InFlight() == 0 && GalleryOf(w)->List().Count() == count; },
      timeoutMs);
}

inline std::vector<std::string> Names(const std::vector<OstrelPhotos::PhotoItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.Name);
  return names;
}

}  // namespace OstrelTest
