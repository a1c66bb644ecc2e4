// One import through the real window, offscreen: the window starts with CARD as its source and
// DESTINATION as its destination (settings and data folders come from XDG_CONFIG_HOME and
// XDG_DATA_HOME, which the caller sets to fresh folders), every photo is selected, the Import
// button is clicked, and the run is timed from the click until the controller is idle again
// (copies verified, catalog and journal written, job completed). Meanwhile a timer on the UI
// thread ticks every millisecond; the longest gap between two ticks is the UI thread's longest
// stall.
//
// usage: window_import_bench CARD DESTINATION
// prints: "window seconds=S stall_ms=M stall_end_ms=E stall_busy_ms=B stall_runqueue_ms=Q
//          stall_blocked_ms=K copied=N outcome=O"
// (the stall split into the UI thread's own work, its wait for a processor, and its sleep)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/main_window.h"
#include "import/ui/import_controller.h"
#include "photos/ui/display_image.h"
#include "settings/app_settings.h"
#include "sources/local_scan.h"

using namespace OstrelImport;

namespace {

// The calling thread's time on a processor and time spent ready but waiting for one, in
// nanoseconds (/proc/thread-self/schedstat); zeros where the kernel does not keep them.
struct SchedTimes {
  qint64 Running = 0;
  qint64 Waiting = 0;
};
SchedTimes ThreadSchedTimes() {
  SchedTimes times;
  std::ifstream in("/proc/thread-self/schedstat");
  in >> times.Running >> times.Waiting;
  return times;
}

// Runs the event loop (sleeping while it has nothing to do) until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  check.start(10);
  if (!done()) loop.exec();
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_import_bench CARD DESTINATION\n");
    return 2;
  }
  const std::string card = argv[1];
  const std::string destination = argv[2];
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The real window decodes in its sandboxed workers: so does the bench (not in-process).
  SetDecoderProgram(OSTREL_DECODER);

  SetSourcePaths({card});
  SetLastDeviceId(card);
  SetDestinationPaths({destination});
  SetImportDestinationPath(destination);
  SetIncludeSubfolders(true);
  SetFilterRaw(true);
  SetFilterJpeg(true);
  SetFilterVideo(true);
  SetCreateSubfolder(false);
  SetBackupEnabled(false);

  App app;
  app.AllowProcessRestart = false;
  app.OnLaunched();
  MainWindow* window = app.Window();
  if (!RunUntil([&] { return window->Initialized(); }, 30000)) return 1;
  auto* controller = window->findChild<ImportController*>();
  if (!controller) return 1;

  // The gallery's own select-all.
  const size_t expected = OstrelPhotos::ScanLocalFolder(card, {}).Items.size();
  if (!RunUntil([&] { return window->Context()->PhotoCount == expected; }, 120000)) return 1;
  emit window->selectAllRequested();

  // The UI thread's pulse.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  qint64 longestGapEnd = 0;
  SchedTimes lastTimes;
  SchedTimes gapTimes;  // of the longest gap
  QTimer pulse;
  pulse.setTimerType(Qt::PreciseTimer);
  pulse.setInterval(1);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const SchedTimes times = ThreadSchedTimes();
    if (lastTick != 0 && now - lastTick > longestGap) {
      longestGap = now - lastTick;
      longestGapEnd = now;
      gapTimes = {times.Running - lastTimes.Running, times.Waiting - lastTimes.Waiting};
    }
    lastTimes = times;
    lastTick = now;
  });

  uint32_t copied = 0;
  int outcome = -1;
  auto probe = controller->Seams.Run;
  controller->Seams.Run = [probe, &copied, &outcome](RecordStore& store, const ImportJob& job,
                                                     std::atomic<bool>& cancel,
                                                     const ProgressCallback& progress,
                                                     const ByteCountCallback& bytes,
                                                     const CheckingCallback& checking) {
    ImportReport report = probe(store, job, cancel, progress, bytes, checking);
    copied = report.Copied;
    outcome = static_cast<int>(report.Outcome);
    return report;
  };

  // OSTREL_BENCH_NO_PULSE=1 times the import without the probe, to see what the probe costs.
  const bool pulsing = qgetenv("OSTREL_BENCH_NO_PULSE") != "1";
  if (pulsing) pulse.start();
  RunUntil([&] { return !pulsing || lastTick != 0; }, 1000);
  const qint64 clickedAt = clock.nsecsElapsed();
  QElapsedTimer run;
  run.start();
  window->Controls().ImportButton->click();
  if (!controller->Busy()) {
    std::fprintf(stderr, "window_import_bench: the click did not start an import\n");
    return 1;
  }
  RunUntil([&] { return !controller->Busy(); }, 3600 * 1000);
  const double seconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
  pulse.stop();
  // Where the stall ended (milliseconds after the click), and what the UI thread did in it: ran
  // (busy), waited for a processor (the machine's other load), or slept (blocked).
  const qint64 slept = std::max<qint64>(0, longestGap - gapTimes.Running - gapTimes.Waiting);
  std::printf(
      "window seconds=%.3f stall_ms=%.1f stall_end_ms=%.0f stall_busy_ms=%.1f "
      "stall_runqueue_ms=%.1f stall_blocked_ms=%.1f copied=%u outcome=%d\n",
      seconds, static_cast<double>(longestGap) / 1e6,
      static_cast<double>(longestGapEnd - clickedAt) / 1e6,
      static_cast<double>(gapTimes.Running) / 1e6, static_cast<double>(gapTimes.Waiting) / 1e6,
      static_cast<double>(slept) / 1e6, copied, outcome);
  return outcome == 0 ? 0 : 1;
}
