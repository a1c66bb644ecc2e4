#pragma once
// Each window test gets fresh settings and data folders (the store reads its file afresh on
// every access, so switching the environment switches the store).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/test_support.h"

namespace OstrelTest {

class FreshProfile {
 public:
  FreshProfile() {
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  std::string SettingsFile() const { return dir_ / "config/Halvorn/Ostrel/settings.json"; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Runs the event loop until done() holds or the time runs out; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return done();
}

}  // namespace OstrelTest
