// The gallery's figures, measured on the real window (offscreen) over a generated card, each
// beside its reference in the same run:
//   1. choosing a source of N files until the gallery list is shown, against `ostrel-cli scan`
//      of the same card (process start and output included): rounds alternate which goes
//      first; the median of the per-round ratios is reported (goal <= 1.3);
//   2. the UI thread's longest stall (largest gap of a 10 ms timer) while the card is scanned,
//      marked against a catalog and hashed for grouping, beside the same timer's largest gap
//      while the window is idle for as long (goal < 50 ms);
//   3. peak RSS with the card shown and both views scrolled end to end, against the empty
//      window's (goal < 1.5 x empty + 100 MB);
//   4. regrouping N hashed photos after a slider move (the debounced regroup, with its views
//      laid out again), beside the grouping pass alone (goal < 20 ms);
//   5. the grid scrolled end to end with shoots on (the card's file times moved so that a shoot
//      starts every 50 files: N / 50 header rows), beside the same scroll with shoots off in the
//      same round (rounds alternate which goes first): the median ratio of the times and the
//      longest UI stall of each, with the time to split the shoots and lay the headers out.
//
// usage: gallery_bench [N] [ROUNDS]   (defaults 10000 and 5; needs ostrel-cli beside the build)
// The card is made in $BENCH_DIR (or $TMPDIR, /tmp) and removed afterwards; settings and data
// folders are fresh, so the desktop's profile is never touched.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/main_window.h"
#include "app/path_combo_box.h"
#include "photos/similarity_groups.h"
#include "photos/ui/display_image.h"
#include "photos/ui/gallery.h"
#include "photos/ui/gallery_view.h"
#include "records/import_catalog.h"
#include "settings/app_settings.h"
#include "sources/local_scan.h"
#include "sources/ui/scan_controller.h"

using namespace OstrelImport;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Processor time (user + system) of this process, or of its finished children, in ms.
double CpuMs(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long RssKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

// N small JPEGs in one folder, in bursts of 1-5 look-alike shots, one minute apart.
void MakeCard(const std::string& folder, int n) {
  mkdir(folder.c_str(), 0755);
  const long long base = 1709805600;
  int burst = 0, pattern = 0, left = 0;
  for (int i = 0; i < n; ++i) {
    if (left == 0) {
      ++burst;
      pattern = burst;
      left = 1 + burst % 5;
    }
    --left;
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (int band = 0; band < 10; ++band) {
      const bool lit = ((pattern * 37 + band * 11) % 7) < 3;
      const int v = (lit ? 200 : 40) + (i % 3) * 4;
      painter.fillRect(band * 16, 0, 16, 120, QColor(v, v, v));
    }
    painter.end();
    char name[64];
    std::snprintf(name, sizeof name, "/DSC_%05d.JPG", i);
    const std::string path = folder + name;
    image.save(QString::fromStdString(path), "JPG", 85);
    const struct utimbuf times{static_cast<time_t>(base + 60LL * i), static_cast<time_t>(base + 60LL * i)};
    utime(path.c_str(), &times);
  }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Records the largest gap between ticks of a 10 ms timer on the UI thread.
struct StallMeter {
  QTimer timer;
  Clock::time_point last = Clock::now();
  double worst = 0;
  StallMeter() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
  }
  void Start() {
    worst = 0;
    last = Clock::now();
    timer.start();
  }
  double Stop() {
    timer.stop();
    return worst;
  }
};

void ScrollToEnd(QAbstractScrollArea* view, Qt::Orientation orientation) {
  QScrollBar* bar = orientation == Qt::Vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
  const int step = std::max(1, bar->pageStep());
  for (int v = 0; v <= bar->maximum(); v += step) {
    bar->setValue(v);
    QCoreApplication::processEvents();
    view->viewport()->repaint();
  }
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* benchDir = std::getenv("BENCH_DIR");
  if (!benchDir) benchDir = std::getenv("TMPDIR");
  QTemporaryDir work(QString::fromUtf8(benchDir ? benchDir : "/tmp") + "/ostrel-gallery-bench-XXXXXX");
  const std::string root = work.path().toStdString();
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // The real window decodes in its sandboxed workers: so does the bench (not in-process).
  SetDecoderProgram(OSTREL_DECODER);
  ApplyDarkPalette(application);
  const QString cli = QCoreApplication::applicationDirPath() + "/../../cli/ostrel-cli";
  if (!QFile::exists(cli)) {
    std::fprintf(stderr, "ostrel-cli not found at %s\n", cli.toUtf8().constData());
    return 2;
  }

  const std::string card = root + "/card";
  std::printf("gallery bench: %d JPEG files in one folder, %d rounds, load average now: ", n,
              rounds);
  {
    std::ifstream load("/proc/loadavg");
    std::string first;
    load >> first;
    std::printf("%s\n", first.c_str());
  }
  std::fflush(stdout);
  MakeCard(card, n);
  const std::string emptyFolder = root + "/empty";
  mkdir(emptyFolder.c_str(), 0755);
  SetSourcePaths({emptyFolder, card});
  SetLastDeviceId(emptyFolder);

  // ---- 3 (first, so the peak belongs to this process's gallery alone): memory -------------
  App app;
  app.AllowProcessRestart = false;
  app.OnLaunched();
  MainWindow* w = app.Window();
  WaitUntil([&] { return w->Initialized(); }, 10000);
  auto* gallery = w->findChild<Gallery*>(QStringLiteral("Gallery"));
  auto* scans = w->findChild<ScanController*>(QStringLiteral("ScanController"));
  auto shown = [&] { return scans->InFlight() == 0 && gallery->List().Count() == n; };
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const long emptyKb = RssKb("VmHWM:");

  // Choosing in the source box, as the user does (the choice is stored, then scanned).
  auto chooseEmpty = [&] {
    w->Controls().SourceComboBox->setCurrentIndex(0);
    WaitUntil([&] { return scans->InFlight() == 0 && gallery->List().Count() == 0; }, 60000);
    QCoreApplication::processEvents();
  };
  auto chooseCard = [&] { w->Controls().SourceComboBox->setCurrentIndex(1); };
  chooseCard();
  WaitUntil(shown, 60000);
  w->SelectViewMode(true);
  ScrollToEnd(w->Controls().GridView, Qt::Vertical);
  w->SelectViewMode(false);
  ScrollToEnd(w->Controls().Filmstrip, Qt::Horizontal);
  const long fullKb = RssKb("VmHWM:");
  const double limitKb = 1.5 * emptyKb + 100 * 1024;

  // ---- 1: choosing the source until the list is shown, against ostrel-cli scan ------------
  std::vector<double> ratios, windowMs, cliMs, cpuRatios, windowCpu, cliCpu;
  for (int r = 0; r < rounds; ++r) {
    double tw = 0, tc = 0, cw = 0, cc = 0;
    auto runWindow = [&] {
      chooseEmpty();
      const double cpu = CpuMs(RUSAGE_SELF);
      const auto start = Clock::now();
      chooseCard();
      WaitUntil(shown, 60000);
      tw = MsSince(start);
      cw = CpuMs(RUSAGE_SELF) - cpu;
    };
    auto runCli = [&] {
      QProcess process;
      process.setStandardOutputFile(QProcess::nullDevice());
      const double cpu = CpuMs(RUSAGE_CHILDREN);
      const auto start = Clock::now();
      process.start(cli, {"scan", QString::fromStdString(card)});
      process.waitForFinished(60000);
      tc = MsSince(start);
      cc = CpuMs(RUSAGE_CHILDREN) - cpu;
    };
    if (r % 2 == 0) {
      runWindow();
      runCli();
    } else {
      runCli();
      runWindow();
    }
    windowMs.push_back(tw);
    cliMs.push_back(tc);
    ratios.push_back(tw / tc);
    windowCpu.push_back(cw);
    cliCpu.push_back(cc);
    cpuRatios.push_back(cw / cc);
  }

  // ---- 2: the longest UI stall while scanning, marking and hashing ------------------------
  {
    // 1 in 100 files is in the catalog, so marking hashes a few and looks up every one.
    OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(card, {});
    for (size_t i = 0; i < scan.Items.size(); i += 100) {
      const auto& item = scan.Items[i];
      w->Context()->Store->Catalog.RecordImportedFileByHashing(item.Path, item.Name, item.Size, item.ModifiedTime);
    }
  }
  StallMeter meter;
  chooseEmpty();
  w->Context()->ApplyingSettings = true;
  w->Controls().ExcludeDuplicatesCheckBox->setChecked(true);
  w->Controls().GroupSimilarCheckBox->setChecked(true);
  w->Context()->ApplyingSettings = false;
  SetExcludeDuplicates(true);
  SetGroupSimilar(true);
  w->Context()->Options.ExcludeDuplicates = true;
  w->Context()->Options.GroupSimilar = true;
  gallery->GroupSimilarChanged(true);
  meter.Start();
  const auto busyStart = Clock::now();
  chooseCard();
  WaitUntil([&] { return shown() && gallery->List().GroupingActive; }, 600000);
  const double busyMs = MsSince(busyStart);
  const double busyStall = meter.Stop();
  size_t marked = 0;
  for (const auto& item : gallery->List().Items) marked += item.AlreadyImported ? 1 : 0;
  meter.Start();
  WaitUntil([&] { return false; }, static_cast<int>(std::min(busyMs, 5000.0)));
  const double idleStall = meter.Stop();

  // ---- 4: regrouping after a slider move ----------------------------------------------------
  std::vector<double> regroupMs, passMs;
  const int values[] = {75, 85, 70, 90, 80};
  for (int r = 0; r < rounds * 2; ++r) {
    const int value = values[r % 5];
    w->Controls().SimilaritySlider->setValue(value);
    // The debounced regroup itself, timed from its start to the views laid out again.
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    gallery->RebuildGroups();
    w->Controls().Filmstrip->doItemsLayout();
    QCoreApplication::processEvents();
    regroupMs.push_back(MsSince(start));
    const auto passStart = Clock::now();
    const auto groups = OstrelPhotos::BuildSimilarityGroups(gallery->List().Hashes,
                                                            OstrelPhotos::SimilarityThreshold(value));
    passMs.push_back(MsSince(passStart));
    if (groups.empty()) std::printf("?");
  }

  const size_t groupCount = gallery->List().Groups.size();

  // ---- 5: scrolling the grid with shoot headers -----------------------------------------------
  gallery->GroupSimilarChanged(false);
  SetGroupSimilar(false);
  w->Context()->Options.GroupSimilar = false;
  {
    const OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(card, {});
    for (const auto& item : scan.Items) {
      const int i = std::atoi(item.Name.c_str() + 4);  // DSC_00042.JPG
      const time_t t = static_cast<time_t>(1700000000LL + 60LL * i + 3600LL * (i / 50));
      const struct utimbuf times{t, t};
      utime(item.Path.c_str(), &times);
    }
  }
  chooseEmpty();
  chooseCard();
  WaitUntil(shown, 60000);
  w->SelectViewMode(true);
  GalleryView* grid = w->Controls().GridView;
  std::vector<double> withMs, withoutMs, scrollRatios, withStall, withoutStall, splitMs;
  size_t shoots = 0;
  auto scrollOnce = [&](bool on, std::vector<double>& ms, std::vector<double>& stall) {
    const auto splitStart = Clock::now();
    gallery->SetShootGap(on ? 5 : 0);
    if (on) {
      // Every capture time read (these files have none: their file times stand in).
      WaitUntil([&] { return gallery->List().Shoots.size() == static_cast<size_t>((n + 49) / 50); }, 60000);
      grid->doItemsLayout();
      splitMs.push_back(MsSince(splitStart));
      shoots = gallery->List().Shoots.size();
    }
    grid->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    StallMeter m;
    m.Start();
    const auto start = Clock::now();
    ScrollToEnd(grid, Qt::Vertical);
    ms.push_back(MsSince(start));
    stall.push_back(m.Stop());
  };
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      scrollOnce(true, withMs, withStall);
      scrollOnce(false, withoutMs, withoutStall);
    } else {
      scrollOnce(false, withoutMs, withoutStall);
      scrollOnce(true, withMs, withStall);
    }
    scrollRatios.push_back(withMs.back() / withoutMs.back());
  }

  std::printf("\n1. source chosen -> gallery list shown (%d files)\n", n);
  for (int r = 0; r < rounds; ++r) {
    std::printf("   round %d: window %.1f ms (cpu %.1f), ostrel-cli scan %.1f ms (cpu %.1f), "
                "ratio %.2f (cpu %.2f)\n",
                r + 1, windowMs[r], windowCpu[r], cliMs[r], cliCpu[r], ratios[r], cpuRatios[r]);
  }
  std::printf("   median processor-time ratio %.2f (steadier on a busy machine)\n",
              Median(cpuRatios));
  std::printf("   median ratio %.2f (goal <= 1.30): %s\n", Median(ratios),
              Median(ratios) <= 1.3 ? "met" : "NOT met");
  std::printf("2. longest UI-thread stall while scanning, marking (%zu marked) and hashing "
              "(%.1f s): %.1f ms; idle window, same timer: %.1f ms (goal < 50 ms): %s\n",
              marked, busyMs / 1000, busyStall, idleStall, busyStall < 50 ? "met" : "NOT met");
  std::printf("3. peak RSS: empty window %.1f MB, card shown and scrolled end to end in both "
              "views %.1f MB, limit 1.5 x empty + 100 MB = %.1f MB: %s\n",
              emptyKb / 1024.0, fullKb / 1024.0, limitKb / 1024.0,
              fullKb < limitKb ? "met" : "NOT met");
  std::printf("4. regroup after a slider move: median %.2f ms (views laid out again), "
              "grouping pass alone %.3f ms, groups %zu (goal < 20 ms): %s\n",
              Median(regroupMs), Median(passMs), groupCount,
              Median(regroupMs) < 20 ? "met" : "NOT met");
  std::printf("5. grid scrolled end to end with %zu shoot headers: median %.0f ms, without shoots %.0f ms, "
              "median ratio %.2f; longest UI stall %.1f ms with, %.1f ms without; splitting and laying "
              "out the headers %.0f ms (%u processors)\n",
              shoots, Median(withMs), Median(withoutMs), Median(scrollRatios), Median(withStall),
              Median(withoutStall), Median(splitMs), std::thread::hardware_concurrency());
  w->close();
  return 0;
}
