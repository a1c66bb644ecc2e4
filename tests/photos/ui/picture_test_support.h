#pragma once
// Shared pieces of the picture tests: waiting on the event loop, a latch that holds background
// loads until the test lets them go, and the files the tests show (JPEGs, NEF-shaped raw files,
// videos made with ffmpeg).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "sources/local_scan.h"
#include "tests/photos/photo_fixtures.h"
#include "tests/support/test_support.h"

namespace OstrelPictureTest {

// Runs the event loop until done() holds or the time runs out; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return done();
}

// Background loads wait in Pass() until Open(); Waiting() counts those held right now.
class Latch {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

inline std::string Quadrants(uint32_t w, uint32_t h, int quality = 92) {
  // Red top-left, green top-right, blue bottom-left, white bottom-right.
  return OstrelPhotoTest::EncodeJpeg(
      w, h,
      [=](uint32_t x, uint32_t y) {
        const OstrelPhotoTest::Rgb c[] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {240, 240, 240}};
        return c[(y >= h / 2) * 2 + (x >= w / 2)];
      },
      quality);
}

// Which quadrant colour a pixel is closest to: 'R', 'G', 'B' or 'W'.
inline char ColourAt(const QImage& image, double fx, double fy) {
  const QRgb p = image.pixel(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (r > 180 && g > 180 && b > 180) return 'W';
  if (r > g && r > b) return 'R';
  if (g > r && g > b) return 'G';
  return 'B';
}

// A PhotoItem for a local file as a scan would list it.
inline OstrelPhotos::PhotoItem ItemOf(const std::string& path) {
  const auto scan = OstrelPhotos::ScanLocalFolder(path.substr(0, path.rfind('/')), {false, true, true, true});
  for (const auto& item : scan.Items) {
    if (item.Path == path) return item;
  }
  ADD_FAILURE() << "not found by a scan: " << path;
  return {};
}

// A video whose first half second is red, the rest blue; codec libx264 (MP4) or mpeg4 (MOV).
inline void MakeVideo(const std::string& path, const std::string& codec = "libx264") {
  const auto r = OstrelTest::RunProcess({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "color=c=red:s=320x180:d=0.5:r=10", "-f", "lavfi", "-i",
                                         "color=c=blue:s=320x180:d=1.5:r=10", "-filter_complex",
                                         "[0][1]concat=n=2:v=1", "-c:v", codec, "-pix_fmt", "yuv420p", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace OstrelPictureTest
