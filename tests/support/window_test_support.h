#pragma once
// Each window test gets fresh settings and data folders (the store reads its file afresh on
// every access, so switching the environment switches the store).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/main_window.h"
#include "common/ui/message_dialogs.h"
#include "photos/ui/gallery.h"
#include "sources/ui/scan_controller.h"
#include "tests/support/test_support.h"

namespace OstrelTest {

class FreshProfile {
 public:
  FreshProfile() {
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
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

// Stand-ins for parts of a composed window, set before its first load: every scan request
// that passes the window's own checks calls scan instead of reading the source; every request
// to empty the gallery calls clear instead.
inline void StandInForScans(OstrelImport::MainWindow& window, std::function<void()> scan) {
  auto* scans = window.findChild<OstrelImport::ScanController*>(QStringLiteral("ScanController"));
  ASSERT_NE(scans, nullptr);
  scans->SetStandIn(std::move(scan));
}
inline void StandInForGalleryClear(OstrelImport::MainWindow& window, std::function<void()> clear) {
  QObject::disconnect(&window, &OstrelImport::MainWindow::galleryClearRequested, nullptr, nullptr);
  QObject::connect(&window, &OstrelImport::MainWindow::galleryClearRequested, &window,
                   std::move(clear));
}

// The window follows a stand-in selection (count, bytes) instead of the gallery's whenever its
// commands are refreshed.
inline void StandInForSelection(OstrelImport::MainWindow& window,
                                std::function<std::pair<size_t, uint64_t>()> selection) {
  auto* gallery = window.findChild<OstrelImport::Gallery*>(QStringLiteral("Gallery"));
  ASSERT_NE(gallery, nullptr);
  QObject::disconnect(gallery, &OstrelImport::Gallery::selectionChanged, &window,
                      &OstrelImport::MainWindow::SelectionChanged);
  OstrelImport::MainWindow* w = &window;
  QObject::connect(w, &OstrelImport::MainWindow::commandsRefreshRequested, w,
                   [w, selection = std::move(selection)] {
                     const auto [count, bytes] = selection();
                     w->SelectionChanged(count, bytes);
                   });
}

// Starts the application as the program does and waits for the window's first load;
// beforeFirstLoad may put stand-ins into the composed window first.
struct Running {
  std::unique_ptr<OstrelImport::App> app;
  OstrelImport::MainWindow* window = nullptr;

  explicit Running(const std::function<void(OstrelImport::MainWindow&)>& beforeFirstLoad = {}) {
    app = std::make_unique<OstrelImport::App>();
    app->AllowProcessRestart = false;
    app->OnLaunched();
    window = app->Window();
    if (beforeFirstLoad) beforeFirstLoad(*window);
    EXPECT_TRUE(WaitFor([this] { return window->Initialized(); }));
  }
  ~Running() {
    app.reset();
    QCoreApplication::processEvents();
  }
  // Closes the window the way the user does (placement saved), then tears down.
  void CloseWindow() {
    window->close();
    QCoreApplication::processEvents();
  }
};

// Answers every dialog at once while it lives (see SetDialogResponder); remembers each dialog's
// object name, title and text in order.
class DialogAnswers {
 public:
  struct Seen {
    QString Name, Title, Text;
  };
  explicit DialogAnswers(std::function<bool(QDialog*)> answer) {
    OstrelImport::SetDialogResponder([this, answer = std::move(answer)](QDialog* dialog) {
      seen_.push_back(Describe(dialog));
      return answer(dialog);
    });
  }
  ~DialogAnswers() { OstrelImport::SetDialogResponder({}); }
  DialogAnswers(const DialogAnswers&) = delete;
  DialogAnswers& operator=(const DialogAnswers&) = delete;
  const std::vector<Seen>& All() const { return seen_; }

 private:
  static Seen Describe(QDialog* dialog) {
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      text = box->text();
    } else if (auto* body = dialog->findChild<QLabel*>(QStringLiteral("ScrollableText"))) {
      text = body->text();
    }
    return {dialog->objectName(), dialog->windowTitle(), text};
  }
  std::vector<Seen> seen_;
};

}  // namespace OstrelTest
