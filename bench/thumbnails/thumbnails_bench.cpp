// thumbnails_bench [WORK_DIR] [ROUNDS] [SCROLL_FILES]: the picture side of the gallery on
// generated cards, each figure beside a floor measured in the same round (rounds rotate which
// side runs first; the median of the per-round ratios is printed). The window decodes in its
// sandboxed workers as the program does; OSTREL_BENCH_IN_PROCESS=1 decodes in process instead:
//  - first screen: a 1,000-file card (NEF-shaped files with a 160 x 120 RGB thumbnail, a 640 x 424
//    maker-note preview and a full-size 6000 x 4000 embedded JPEG preview, and 6000 x 4000 JPEGs
//    with a 160 x 106 Exif thumbnail), page cache dropped, from listing the card to the first 24
//    tiles' pictures delivered, against listing it with `find` plus reading those 24 tiles'
//    smallest covering embedded pictures by their byte range (`dd`) and decoding the JPEG ones
//    (`djpeg`);
//  - the same first screen through the real window (offscreen, its own profile): from choosing
//    the card in the source box to the grid's first tiles painted with their pictures (24, or as
//    many as a 1600 x 1000 window's grid shows), against the floor for those tiles;
//  - with OSTREL_BENCH_ONLY=window-scroll or window-preview, the same window scrolling the big
//    card's grid end to end (each page waited on until its tiles show their pictures), or showing
//    a focused JPEG's full preview in its filmstrip view against a full `djpeg`; the scroll
//    prints the caches' bounds as the program sets them and checks that the window's RSS grows
//    by no more than those plus 100 MB from before the card is chosen to its peak (exit 3 if not);
//  - with OSTREL_BENCH_ONLY=window-pairs, the window's first screen and its grid scrolled end to
//    end on RAW+JPEG cards (the same files, each NEF beside a JPEG of its own name: one tile per
//    pair, 500 tiles for 1,000 files and SCROLL_FILES / 2 for the big card), each beside the same
//    figure on the pairless cards in the same round, and the pairless big card scrolled with
//    shoots on (a header row per shoot; the grid's items then differ in size);
//  - tiles per second scrolling a SCROLL_FILES-file card (default 10,000; hard links to the
//    1,000 files) from end to end, range by range as scroll stops ask, against the same floor per
//    tile on a sample; with the peak resident memory and the UI thread's longest stall meanwhile;
//  - a focused 6000 x 4000 JPEG's full preview shown, against a full `djpeg` of the same file.
// The loader and the preview run on a QApplication (offscreen when there is no display), with
// the pane in a shown window.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmapCache>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/main_window.h"
#include "app/path_combo_box.h"
#include "photos/embedded_preview.h"
#include "photos/embedded_thumbnail.h"
#include "photos/preview_cache.h"
#include "photos/ui/display_image.h"
#include "photos/ui/gallery.h"
#include "photos/ui/gallery_model.h"
#include "photos/ui/gallery_view.h"
#include "photos/ui/preview_controller.h"
#include "photos/ui/preview_pane.h"
#include "photos/ui/tile_image_loader.h"
#include "settings/app_settings.h"
#include "sources/ui/scan_controller.h"
#include "tests/photos/photo_fixtures.h"

using namespace OstrelImport;
using OstrelPhotos::PhotoItem;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTileWidth = 108;
constexpr int kVisible = 24;
constexpr int kAround = 4;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Paths are our own generated names (letters, digits, "/", "_", "-", "."), so quoting is enough.
int Run(const std::string& command) { return std::system(command.c_str()); }

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Drops every cached page of the card's files, so the next read comes from the disk.
void DropCache(const fs::path& folder) {
  ::sync();
  for (const auto& e : fs::directory_iterator(folder)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs the event loop until done() holds, sleeping between events (a loop that polls would take
// a processor from the work it waits for).
void Pump(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The items of a card in the gallery's order (newest first).
std::vector<PhotoItem> Listing(const fs::path& card) {
  auto scan = OstrelPhotos::ScanLocalFolder(card.string(), {});
  std::sort(scan.Items.begin(), scan.Items.end(),
            [](const PhotoItem& a, const PhotoItem& b) { return OstrelPhotos::ComparePhotoItems(a, b, false); });
  return scan.Items;
}

// A QApplication that times each event the UI thread handles at the top level, so a stall can
// be put down to what held the thread: the longest one since Reset() with what it was.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    // Read before: handling the event may delete the receiver, or the event.
    const QEvent::Type type = event->type();
    const char* className = receiver->metaObject()->className();
    const QString name = receiver->objectName();
    ++depth_;
    QElapsedTimer timer;
    timer.start();
    const bool handled = QApplication::notify(receiver, event);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    --depth_;
    if (ms > longestMs_) {
      longestMs_ = ms;
      longestWhat_ = std::string(className) + " '" + name.toStdString() + "' event " +
                     std::to_string(static_cast<int>(type));
    }
    return handled;
  }

  void Reset() {
    longestMs_ = 0;
    longestWhat_.clear();
  }
  std::string Longest() const {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f ms", longestMs_);
    return std::string(ms) + ": " + longestWhat_;
  }

 private:
  int depth_ = 0;
  double longestMs_ = 0;
  std::string longestWhat_;
};

TimedApplication& Timed() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

// From its start, the UI thread's longest gap between ticks of a precise timer, and the longest
// event it handled meanwhile.
struct StallWatch {
  QElapsedTimer gap;
  QTimer ticker;
  double longest = 0;

  explicit StallWatch(int intervalMs) {
    ticker.setInterval(intervalMs);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [this] {
      longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
      gap.restart();
    });
    gap.start();
    ticker.start();
    Timed().Reset();
  }
  // Stops watching: the longest stall in milliseconds; the longest event's description in event.
  double Stop(std::string& event) {
    ticker.stop();
    event = Timed().Longest();
    return longest;
  }
};

// The floor's commands for one tile: the smallest embedded picture that covers the tile read by
// its byte range, and decoded by djpeg when it is a JPEG (a raw file's RGB thumbnail needs no
// decoding); a file without one is its preview (or itself) decoded at 1/8.
std::string FloorCommand(const PhotoItem& item) {
  const OstrelPhotos::EmbeddedPictures pictures = OstrelPhotos::ListFileThumbnails(item.Path);
  const auto chosen = OstrelPhotos::SmallestCovering(pictures.pictures, kTileWidth);
  if (chosen) {
    return "dd if='" + item.Path + "' bs=4M iflag=skip_bytes,count_bytes skip=" + std::to_string(chosen->offset) +
           " count=" + std::to_string(chosen->length) + " 2>/dev/null" +
           (chosen->coding == OstrelPhotos::PictureCoding::Jpeg ? " | djpeg > /dev/null\n" : " > /dev/null\n");
  }
  if (item.Kind == OstrelPhotos::FileKind::Jpeg) return "djpeg -scale 1/8 '" + item.Path + "' > /dev/null\n";
  const OstrelPhotos::PreviewLocation at = OstrelPhotos::LocateEmbeddedPreview(item.Path);
  return "dd if='" + item.Path + "' bs=4M iflag=skip_bytes,count_bytes skip=" + std::to_string(at.offset) +
         " count=" + std::to_string(at.length) + " 2>/dev/null | djpeg -scale 1/8 > /dev/null\n";
}

double RunFloor(const std::string& script) {
  const std::string file = (fs::temp_directory_path() / "ostrel-thumbnails-floor.sh").string();
  Write(file, script);
  const auto start = Clock::now();
  Run("sh '" + file + "'");
  return Since(start);
}

// A window context whose thumbnail epoch is the given counter.
std::shared_ptr<WindowContext> WithEpoch(const SharedCounter& epoch) {
  auto context = std::make_shared<WindowContext>();
  context->ThumbnailEpoch = epoch;
  return context;
}

struct Loader {
  SharedCounter epoch;
  std::shared_ptr<OstrelPhotos::RawPreviewCache> raws = std::make_shared<OstrelPhotos::RawPreviewCache>(epoch);
  std::shared_ptr<OstrelPhotos::VideoStillCache> stills = std::make_shared<OstrelPhotos::VideoStillCache>(epoch);
  std::shared_ptr<WindowContext> context = WithEpoch(epoch);
  TileImageLoader loader{TileImageLoaderHost{context, raws, stills}, nullptr};
  std::set<std::string> got;
  // What the gallery would keep: the latest 600 pictures.
  std::map<std::string, QImage> kept;
  std::vector<std::string> keptOrder;

  Loader() {
    QObject::connect(&loader, &TileImageLoader::TileImageReady,
                     [this](const std::string& path, uint32_t, const QImage& image) {
                       got.insert(path);
                       kept[path] = image;
                       keptOrder.push_back(path);
                       if (keptOrder.size() > 600) {
                         kept.erase(keptOrder.front());
                         keptOrder.erase(keptOrder.begin());
                       }
                     });
  }
  void NewGallery() {
    epoch.Advance();
    loader.Clear();
    got.clear();
  }
  void Request(const std::vector<PhotoItem>& items, size_t first, size_t last) {
    std::vector<TileLoadRequest> requests;
    for (size_t i = first; i <= last && i < items.size(); ++i) requests.push_back({items[i], kTileWidth});
    // Visible first, then the tiles around.
    const size_t lo = first >= kAround ? first - kAround : 0;
    for (size_t i = lo; i < first; ++i) requests.push_back({items[i], kTileWidth});
    for (size_t i = last + 1; i <= last + kAround && i < items.size(); ++i) requests.push_back({items[i], kTileWidth});
    loader.RequestTileImages(requests, epoch.Current());
  }
};

// What the window's caches may hold at most, from the limits the program sets: the gallery's
// tile pictures (a count, so bytes = count x the largest tile picture: the grid tile's box in
// device pixels at 4 bytes a pixel, or the largest picture seen when that is bigger), the raw
// preview and the video still stores (each bounded in bytes), and Qt's pixmap cache (the
// styles' pixmaps; the program keeps Qt's limit).
constexpr double kMemoryAllowanceMiB = 100e6 / 1048576.0;  // "plus 100 MB"

struct CacheBounds {
  struct Bound {
    std::string Name;
    double MiB = 0;
  };
  std::vector<Bound> Bounds;
  double TotalMiB() const {
    double total = 0;
    for (const Bound& b : Bounds) total += b.MiB;
    return total;
  }
  void Print() const {
    std::printf("  the caches' bounds:\n");
    for (const Bound& b : Bounds) std::printf("    %-70s %6.1f MiB\n", b.Name.c_str(), b.MiB);
    std::printf("    %-70s %6.1f MiB\n", "total", TotalMiB());
  }
};

CacheBounds WindowCacheBounds(const GalleryView* grid, qsizetype largestTileSeen) {
  const QSize tile = GalleryView::TileSizeOf(GalleryView::Kind::Grid);
  const double dpr = grid->devicePixelRatioF();
  const double boxBytes = std::ceil(tile.width() * dpr) * std::ceil(tile.height() * dpr) * 4.0;
  const double tileBytes = std::max(boxBytes, static_cast<double>(largestTileSeen));
  CacheBounds bounds;
  char name[160];
  std::snprintf(name, sizeof name, "tile pictures: %zu x %.0f bytes (%dx%d tile at dpr %.2f; largest seen %lld)",
                kTileImageStoreCapacity, tileBytes, tile.width(), tile.height(), dpr,
                static_cast<long long>(largestTileSeen));
  bounds.Bounds.push_back({name, static_cast<double>(kTileImageStoreCapacity) * tileBytes / 1048576.0});
  std::snprintf(name, sizeof name, "raw previews: at most %zu entries, %llu bytes", OstrelPhotos::kPreviewCacheMaxEntries,
                static_cast<unsigned long long>(OstrelPhotos::kPreviewCacheMaxBytes));
  bounds.Bounds.push_back({name, OstrelPhotos::kPreviewCacheMaxBytes / 1048576.0});
  std::snprintf(name, sizeof name, "video stills: at most %zu entries, %llu bytes", OstrelPhotos::kPreviewCacheMaxEntries,
                static_cast<unsigned long long>(OstrelPhotos::kPreviewCacheMaxBytes));
  bounds.Bounds.push_back({name, OstrelPhotos::kPreviewCacheMaxBytes / 1048576.0});
  std::snprintf(name, sizeof name, "Qt pixmap cache: %d KiB", QPixmapCache::cacheLimit());
  bounds.Bounds.push_back({name, QPixmapCache::cacheLimit() / 1024.0});
  return bounds;
}

// The real window on the card: from choosing it in the source box to the first tiles of the grid
// painted with their pictures: kVisible of them, or as many as the grid shows when that is fewer.
// The UI thread's longest stall meanwhile is kept too.
struct WindowFirstScreen {
  App app;
  MainWindow* w = nullptr;
  Gallery* gallery = nullptr;
  ScanController* scans = nullptr;
  std::set<std::string> delivered;
  qsizetype largestTile = 0;  // bytes of the largest picture delivered since the last reset
  size_t visible = 0;
  double stall = 0;
  std::string longestEvent;  // the UI thread's longest event in the last measurement

  // Sources in the box: 0 empty, 1 card, 2 big card, 3 pair card, 4 big pair card.
  WindowFirstScreen(const std::string& empty, const std::string& card, const std::string& big,
                    const std::string& pairs, const std::string& bigPairs) {
    SetSourcePaths({empty, card, big, pairs, bigPairs});
    SetLastDeviceId(empty);
    app.AllowProcessRestart = false;
    app.OnLaunched();
    w = app.Window();
    Pump([&] { return w->Initialized(); });
    gallery = w->findChild<Gallery*>(QStringLiteral("Gallery"));
    scans = w->findChild<ScanController*>(QStringLiteral("ScanController"));
    auto* loader = w->findChild<TileImageLoader*>(QStringLiteral("TileImageLoader"));
    QObject::connect(loader, &TileImageLoader::TileImageReady,
                     [this](const std::string& path, uint32_t, const QImage& image) {
                       delivered.insert(path);
                       largestTile = std::max(largestTile, image.sizeInBytes());
                     });
    // A desktop-sized window, so the grid shows the first screen's 24 tiles.
    w->resize(1600, 1000);
    w->SelectViewMode(true);
  }

  // The first pictures arrive for the first tiles of the list.
  bool Shown(size_t count) const {
    const auto& items = gallery->List().Items;
    if (count == 0 || items.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!delivered.count(items[i].Path)) return false;
    }
    return true;
  }

  void ChooseEmpty() {
    w->Controls().SourceComboBox->setCurrentIndex(0);
    Pump([&] { return scans->InFlight() == 0 && gallery->List().Count() == 0; });
    auto* loader = w->findChild<TileImageLoader*>(QStringLiteral("TileImageLoader"));
    Pump([&] { return loader->Idle(); });
    // The gallery keeps the pictures of paths it showed, for a return to the same card; a card
    // seen for the first time has none.
    w->RequestGalleryClear();
    delivered.clear();
  }

  // Once, untimed: the window's first start, and how many tiles its grid shows (the rows whose
  // rectangles meet the viewport once laid out).
  void Prepare() {
    w->Controls().SourceComboBox->setCurrentIndex(1);
    Pump([&] { return scans->InFlight() == 0 && gallery->List().Count() > 0; });
    QElapsedTimer settle;
    settle.start();
    Pump([&] { return settle.elapsed() > 1000; });
    QAbstractItemModel* model = w->Controls().GridView->model();
    const QRect viewport = w->Controls().GridView->viewport()->rect();
    visible = 0;
    for (int row = 0; row < std::min(model->rowCount(), 200); ++row) {
      if (w->Controls().GridView->visualRect(model->index(row, 0)).intersects(viewport)) ++visible;
    }
    visible = std::min<size_t>(visible, kVisible);
    Pump([&] { return Shown(visible); });
    ChooseEmpty();
  }

  // Seconds from the choice to the painted tiles.
  double Run(const fs::path& card, int source = 1) {
    ChooseEmpty();
    DropCache(card);
    const auto start = Clock::now();
    StallWatch watch(10);
    w->Controls().SourceComboBox->setCurrentIndex(source);
    const auto deadline = start + std::chrono::seconds(120);
    Pump([&] { return Shown(visible) || Clock::now() > deadline; });
    if (!Shown(visible)) {
      std::fprintf(stderr, "window first screen: not shown after 120 s (delivered %zu, listed %zu)\n",
                   delivered.size(), gallery->List().Items.size());
    }
    w->Controls().GridView->viewport()->repaint();
    const double seconds = Since(start);
    stall = watch.Stop(longestEvent);
    return seconds;
  }

  // The big card's grid scrolled end to end a page at a time, each stop waiting until its visible
  // tiles show their pictures (the gallery asks once scrolling has been still for a moment, so
  // that pause is part of the figure). Tiles per second; the peak RSS and the longest stall too.
  // baseKiB is the window's RSS with no card shown, just before the big card is chosen; the
  // peak counts from there (listing the card included). largestTileBytes: the largest picture
  // the loader delivered meanwhile.
  double Scroll(long& peakKiB, long& baseKiB, double& stallMs, int& timeouts, qsizetype& largestTileBytes,
                int source = 2, int shootGapMinutes = 0) {
    ChooseEmpty();
    gallery->SetShootGap(shootGapMinutes);
    largestTile = 0;
    baseKiB = RssKiB();
    ResetPeakRss();
    w->Controls().SourceComboBox->setCurrentIndex(source);
    Pump([&] { return scans->InFlight() == 0 && gallery->List().Count() > 0; });
    if (shootGapMinutes > 0) {
      // The shoots settle once every capture time is read (the files have none: file times).
      QElapsedTimer settle;
      settle.start();
      Pump([&] { return settle.elapsed() > 2000; });
    }
    GalleryView* grid = w->Controls().GridView;
    const GalleryModel* model = gallery->GridModel();
    QScrollBar* bar = grid->verticalScrollBar();
    timeouts = 0;
    const auto start = Clock::now();
    StallWatch watch(10);
    for (int value = 0;; value += bar->pageStep()) {
      bar->setValue(std::min(value, bar->maximum()));
      QCoreApplication::processEvents();
      const auto [first, last] = grid->VisibleRows();
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      const auto pageShown = [&, first = first, last = last] {
        for (int row = first; row <= last; ++row) {
          const int item = model->ItemOfRow(row);
          if (item >= 0 && !delivered.count(gallery->List().Items[static_cast<size_t>(item)].Path)) return false;
        }
        return true;
      };
      Pump([&] { return pageShown() || Clock::now() > deadline; });
      if (!pageShown()) ++timeouts;
      if (value >= bar->maximum()) break;
    }
    const double seconds = Since(start);
    stallMs = watch.Stop(longestEvent);
    peakKiB = PeakRssKiB();
    gallery->SetShootGap(0);
    largestTileBytes = largestTile;
    return static_cast<double>(gallery->List().Count()) / seconds;
  }

  // The focused photo's full preview in the window's filmstrip view: from focusing it to the
  // pane showing it. Another photo is focused first, so the measured focus is a change.
  double FullPreview(const std::string& path) {
    ChooseEmpty();
    w->SelectViewMode(false);
    w->Controls().SourceComboBox->setCurrentIndex(1);
    Pump([&] { return scans->InFlight() == 0 && gallery->List().Count() > 0; });
    auto* preview = w->findChild<PreviewController*>(QStringLiteral("PreviewController"));
    bool shown = false;
    auto connection = QObject::connect(preview, &PreviewController::PreviewShown, [&](QSize) { shown = true; });
    const auto& items = gallery->List().Items;
    int index = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].Path == path) index = static_cast<int>(i);
    }
    gallery->FocusPhoto(index == 0 ? 1 : 0);
    Pump([&] { return shown; });
    auto* loader = w->findChild<TileImageLoader*>(QStringLiteral("TileImageLoader"));
    Pump([&] { return loader->Idle(); });
    shown = false;
    const auto start = Clock::now();
    gallery->FocusPhoto(index);
    Pump([&] { return shown; });
    w->repaint();
    const double seconds = Since(start);
    QObject::disconnect(connection);
    w->SelectViewMode(true);
    return seconds;
  }
};

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);  // as the program does
  setvbuf(stdout, nullptr, _IOLBF, 0);     // each round shows as it ends, also into a file
  // The real window decodes in its sandboxed workers: so does the bench, unless
  // OSTREL_BENCH_IN_PROCESS=1 asks for the in-process decoders (no worker program) to compare.
  const bool inProcess = std::getenv("OSTREL_BENCH_IN_PROCESS") != nullptr;
  SetDecoderProgram(inProcess ? std::string("/nonexistent/ostrel-decoder") : std::string(OSTREL_DECODER));
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "ostrel-thumbnails-bench";
  // The window's settings and catalog live in a profile of the bench's own, never the desktop's.
  const fs::path profile = fs::temp_directory_path() / "ostrel-thumbnails-bench-profile";
  fs::remove_all(profile);
  fs::create_directories(profile / "empty");
  setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (profile / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);
  ChooseMediaBackend();
  TimedApplication application(argc, argv);
  ApplyDarkPalette(application);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int scrollFiles = argc > 3 ? std::max(100, std::atoi(argv[3])) : 10000;
  if (std::system("command -v djpeg >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "djpeg is needed (libjpeg-turbo-progs)\n");
    return 1;
  }

  // ---- the cards ----------------------------------------------------------------------------
  // OSTREL_BENCH_KEEP=1 keeps the cards for the next run (made again when the scroll size differs).
  const bool keep = std::getenv("OSTREL_BENCH_KEEP") != nullptr;
  const std::string only = std::getenv("OSTREL_BENCH_ONLY") ? std::getenv("OSTREL_BENCH_ONLY") : "";
  const fs::path card = work / "card", big = work / "card10k";
  const fs::path pairs = work / "pairs", bigPairs = work / "pairs10k";
  const fs::path ready = work / ("ready-thumbnails-" + std::to_string(scrollFiles));
  if (!keep || !fs::exists(ready)) {
  fs::remove_all(work);
  fs::create_directories(card);
  fs::create_directories(big);
  fs::create_directories(pairs);
  fs::create_directories(bigPairs);
  std::printf("generating a 1,000-file card (500 NEF-shaped with thumbnails and 6000x4000 previews, 500 6000x4000 "
              "JPEGs with Exif thumbnails) in %s ...\n",
              work.c_str());
  // Camera-like pictures: structure plus sensor noise, so a 6000 x 4000 JPEG weighs what a
  // camera's does (around 10 MB) and decoding it costs what a real one does.
  const auto noisy = [](int v, uint32_t w, uint32_t h) {
    return [=](uint32_t x, uint32_t y) {
      OstrelPhotoTest::Rgb p = OstrelPhotoTest::PatternPixel(x, y, w, h, v);
      uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ (static_cast<uint32_t>(v) * 83492791u);
      n ^= n >> 13;
      n *= 0x5bd1e995u;
      const int d = static_cast<int>((n >> 24) % 40) - 20;
      const auto add = [d](uint8_t c) { return static_cast<uint8_t>(std::clamp(c + d, 0, 255)); };
      return OstrelPhotoTest::Rgb{add(p.r), add(p.g), add(p.b)};
    };
  };
  std::vector<std::string> photos, raws;
  for (int v = 0; v < 4; ++v) {
    // As cameras write them: a JPEG carries a 160 x 106 Exif thumbnail; a raw file a 160 x 120
    // RGB thumbnail, a 640 x 424 maker-note preview and its full-size preview, a plainer JPEG
    // than the camera's JPEG files.
    photos.push_back(OstrelPhotoTest::WithExifThumbnail(OstrelPhotoTest::EncodeJpeg(6000, 4000, noisy(v, 6000, 4000), 92),
                                                        OstrelPhotoTest::EncodeJpeg(160, 106, noisy(v, 160, 106), 90)));
    std::string rgb;
    for (uint32_t y = 0; y < 120; ++y) {
      for (uint32_t x = 0; x < 160; ++x) {
        const OstrelPhotoTest::Rgb p = noisy(v, 160, 120)(x, y);
        rgb += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
      }
    }
    raws.push_back(OstrelPhotoTest::MakeNefWithThumbnails(
        OstrelPhotoTest::EncodeJpeg(6000, 4000, noisy(v, 6000, 4000), 80),
        OstrelPhotoTest::EncodeJpeg(640, 424, noisy(v, 640, 424), 85), rgb, 64 << 10));
  }
  // The 100 newest files are files of their own (the first screen reads them from the disk);
  // the 900 older ones are hard links to 20 more, which keeps the card at about 1.2 GB.
  const auto nameOf = [](int i) {
    char name[32];
    std::snprintf(name, sizeof(name), i % 2 == 0 ? "DSC_%04d.NEF" : "DSC_%04d.JPG", i);
    return std::string(name);
  };
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (int i = 0; i < 120; ++i) {
    Write(card / nameOf(i), i % 2 == 0 ? raws[static_cast<size_t>(i % 4)] : photos[static_cast<size_t>(i % 4)]);
    fs::last_write_time(card / nameOf(i), base + std::chrono::seconds(i < 100 ? 2000 - i : 500 - i));
  }
  for (int i = 120; i < 1000; ++i) fs::create_hard_link(card / nameOf(100 + (i % 20 / 2) * 2 + i % 2), card / nameOf(i));
  for (int i = 0; i < scrollFiles; ++i) {
    char dst[32];
    std::snprintf(dst, sizeof(dst), i % 2 == 0 ? "IMG_%05d.NEF" : "IMG_%05d.JPG", i);
    fs::create_hard_link(card / nameOf(i % 1000), big / dst);
  }
  // The same files as RAW+JPEG pairs: shot k is a NEF and a JPEG both named DSC_k (hard links).
  for (int i = 0; i < 1000; ++i) {
    char dst[32];
    std::snprintf(dst, sizeof(dst), i % 2 == 0 ? "DSC_%04d.NEF" : "DSC_%04d.JPG", i / 2);
    fs::create_hard_link(card / nameOf(i), pairs / dst);
  }
  for (int i = 0; i < scrollFiles; ++i) {
    char dst[32];
    std::snprintf(dst, sizeof(dst), i % 2 == 0 ? "IMG_%05d.NEF" : "IMG_%05d.JPG", i / 2);
    fs::create_hard_link(card / nameOf(i % 1000), bigPairs / dst);
  }
  std::printf("NEF file %.1f MiB (its preview most of it), JPEG %.1f MiB; a %d-file card of hard links to it\n\n",
              raws[0].size() / 1048576.0, photos[0].size() / 1048576.0, scrollFiles);
  Write(ready, "");
  }

  QWidget window;
  window.resize(1200, 800);
  auto* pane = new PreviewPane(&window);
  pane->setGeometry(0, 0, 1200, 800);
  SharedCounter thumbnailEpoch, focusGeneration, videoGeneration;
  PreviewHost host;
  host.Pane = pane;
  auto context = std::make_shared<WindowContext>();
  context->FocusGeneration = focusGeneration;
  context->VideoGeneration = videoGeneration;
  context->ApplyingSettings = false;
  host.Context = context;
  host.RawPreviews = std::make_shared<OstrelPhotos::RawPreviewCache>(thumbnailEpoch);
  host.VideoStills = std::make_shared<OstrelPhotos::VideoStillCache>(thumbnailEpoch);
  auto* preview = new PreviewController(host, &window);
  window.show();

  // The window, once before the rounds: its first start costs what no later choice does, and
  // it tells how many tiles its grid shows.
  WindowFirstScreen windowScreen((profile / "empty").string(), card.string(), big.string(), pairs.string(),
                                 bigPairs.string());
  windowScreen.Prepare();
  const size_t windowTiles = windowScreen.visible;
  std::string windowFloorScript = "find '" + card.string() + "' -type f > /dev/null\n";
  {
    const std::vector<PhotoItem> order = Listing(card);
    for (size_t i = 0; i < windowTiles; ++i) windowFloorScript += FloorCommand(order[i]);
  }
  std::vector<double> firstWindow, firstWindowFloor, firstWindowRatio, windowStalls;
  std::vector<double> firstOurs, firstFloor, firstRatio, tilesOurs, tilesFloor, tilesRatio, fullOurs, fullFloor,
      fullRatio, stalls;
  std::vector<double> pairFirstRatio, pairScrollRatio, shootScrollRatio;
  long peakRss = 0, baseRss = 0;
  std::printf("processors: %u\n", std::thread::hardware_concurrency());
  bool scrollWithinBudget = true;
  for (int round = 0; round < rounds; ++round) {
    const bool oursFirst = round % 2 == 0;
    std::printf("round %d (%s first)\n", round + 1, oursFirst ? "ostrel" : "floor");

    // ---- first screen ----------------------------------------------------------------------
    std::vector<PhotoItem> order = Listing(card);
    double ours = 0, floor = 0;
    if (only.empty() || only == "first") {
    std::string floorScript = "find '" + card.string() + "' -type f > /dev/null\n";
    for (int i = 0; i < kVisible; ++i) floorScript += FloorCommand(order[static_cast<size_t>(i)]);
    for (int side = 0; side < 2; ++side) {
      DropCache(card);
      if ((side == 0) == oursFirst) {
        Loader l;
        const auto start = Clock::now();
        const std::vector<PhotoItem> items = Listing(card);
        l.Request(items, 0, kVisible - 1);
        Pump([&] {
          for (int i = 0; i < kVisible; ++i) {
            if (!l.got.count(items[static_cast<size_t>(i)].Path)) return false;
          }
          return true;
        });
        ours = Since(start);
        Pump([&] { return l.loader.Idle(); });
      } else {
        floor = RunFloor(floorScript);
      }
    }
    firstOurs.push_back(ours);
    firstFloor.push_back(floor);
    firstRatio.push_back(ours / floor);
    std::printf("  first screen: ostrel %.3f s, floor %.3f s, ratio %.2f\n", ours, floor, ours / floor);
    }

    // ---- first screen through the real window ---------------------------------------------
    if (only.empty() || only == "first" || only == "window") {
      double win = 0, winFloor = 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == oursFirst) {
          win = windowScreen.Run(card);
        } else {
          DropCache(card);
          winFloor = RunFloor(windowFloorScript);
        }
      }
      firstWindow.push_back(win);
      firstWindowFloor.push_back(winFloor);
      firstWindowRatio.push_back(win / winFloor);
      windowStalls.push_back(windowScreen.stall);
      std::printf("  first screen in the window (%zu tiles): ostrel %.3f s, floor %.3f s, ratio %.2f; "
                  "longest UI stall %.1f ms (longest event %s)\n",
                  windowTiles, win, winFloor, win / winFloor, windowScreen.stall, windowScreen.longestEvent.c_str());
    }

    // ---- scrolling the big card in the real window --------------------------------------------
    if (only == "window-scroll") {
      long peak = 0, base = 0;
      double stall = 0;
      int timeouts = 0;
      qsizetype largestTile = 0;
      const double rate = windowScreen.Scroll(peak, base, stall, timeouts, largestTile);
      std::printf("  scrolling %zu tiles in the window's grid: %.0f tiles/s; longest UI stall %.1f "
                  "ms (longest event %s); pages not shown within 30 s: %d\n",
                  windowScreen.gallery->List().Items.size(), rate, stall, windowScreen.longestEvent.c_str(),
                  timeouts);
      const CacheBounds bounds = WindowCacheBounds(windowScreen.w->Controls().GridView, largestTile);
      bounds.Print();
      const double grownMiB = (peak - base) / 1024.0;
      const double budgetMiB = bounds.TotalMiB() + kMemoryAllowanceMiB;
      std::printf("  RSS: %.0f MiB before the card, peak %.0f MiB while scrolling: grew %.0f MiB against the caches' "
                  "%.0f MiB + 100 MB = %.0f MiB: %s\n",
                  base / 1024.0, peak / 1024.0, grownMiB, bounds.TotalMiB(), budgetMiB,
                  grownMiB <= budgetMiB ? "within" : "OVER");
      scrollWithinBudget = scrollWithinBudget && grownMiB <= budgetMiB;
    }

    // ---- RAW+JPEG pairs beside the pairless cards, and shoot headers ------------------------
    if (only == "window-pairs") {
      double plain = 0, paired = 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == oursFirst) plain = windowScreen.Run(card, 1);
        else paired = windowScreen.Run(pairs, 3);
      }
      std::printf("  first screen in the window (%zu tiles): pairless %.3f s, pairs %.3f s, pairs/pairless %.2f\n",
                  windowTiles, plain, paired, paired / plain);
      pairFirstRatio.push_back(paired / plain);
      long peak = 0;
      double stall = 0;
      int timeouts = 0;
      struct Run {
        const char* name;
        int source;
        int gap;
        double rate = 0, stall = 0;
        long peak = 0;
        int timeouts = 0;
        size_t tiles = 0;
      } runs[] = {{"pairless", 2, 0}, {"pairs", 4, 0}, {"pairless with shoots", 2, 15}};
      // Rotate which scroll goes first.
      for (int k = 0; k < 3; ++k) {
        Run& r = runs[(k + round) % 3];
        long base = 0;
        qsizetype largestTile = 0;
        r.rate = windowScreen.Scroll(peak, base, stall, timeouts, largestTile, r.source, r.gap);
        r.stall = stall;
        r.peak = peak;
        r.timeouts = timeouts;
        r.tiles = windowScreen.gallery->List().Items.size();
      }
      for (const Run& r : runs) {
        std::printf("  scrolling the grid, %s: %zu tiles, %.0f tiles/s; peak RSS %.0f MiB; longest UI stall %.1f ms; "
                    "pages not shown within 30 s: %d\n",
                    r.name, r.tiles, r.rate, r.peak / 1024.0, r.stall, r.timeouts);
      }
      pairScrollRatio.push_back(runs[1].rate / runs[0].rate);
      shootScrollRatio.push_back(runs[2].rate / runs[0].rate);
      std::printf("  tiles/s pairs/pairless %.2f, with shoots/without %.2f\n", runs[1].rate / runs[0].rate,
                  runs[2].rate / runs[0].rate);
    }

    // ---- the full preview in the real window -------------------------------------------------
    if (only == "window-preview") {
      const std::string jpeg = (card / "DSC_0001.JPG").string();
      Run("cat '" + jpeg + "' > /dev/null");
      double win = 0, djpeg = 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == oursFirst) {
          win = windowScreen.FullPreview(jpeg);
        } else {
          const auto start = Clock::now();
          Run("djpeg -outfile /dev/null '" + jpeg + "'");
          djpeg = Since(start);
        }
      }
      std::printf("  full preview in the window: ostrel %.3f s, djpeg %.3f s, ratio %.2f\n", win, djpeg, win / djpeg);
    }

    // ---- scrolling the big card ------------------------------------------------------------
    if (only.empty() || only == "scroll") {
    const std::vector<PhotoItem> bigItems = Listing(big);
    std::string sampleScript;
    const int sample = 200;
    for (int i = 0; i < sample; ++i) {
      sampleScript += FloorCommand(bigItems[static_cast<size_t>(i) * bigItems.size() / sample]);
    }
    double oursRate = 0, floorRate = 0, stall = 0;
    std::string longestEvent;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == oursFirst) {
        Loader l;
        baseRss = RssKiB();
        ResetPeakRss();
        StallWatch watch(2);
        const auto start = Clock::now();
        for (size_t first = 0; first < bigItems.size(); first += kVisible) {
          const size_t last = std::min(bigItems.size() - 1, first + kVisible - 1);
          l.Request(bigItems, first, last);
          Pump([&] {
            for (size_t i = first; i <= last; ++i) {
              if (!l.got.count(bigItems[i].Path)) return false;
            }
            return true;
          });
        }
        oursRate = static_cast<double>(bigItems.size()) / Since(start);
        stall = watch.Stop(longestEvent);
        Pump([&] { return l.loader.Idle(); });
        peakRss = std::max(peakRss, PeakRssKiB());
      } else {
        floorRate = sample / RunFloor(sampleScript);
      }
    }
    tilesOurs.push_back(oursRate);
    tilesFloor.push_back(floorRate);
    tilesRatio.push_back(oursRate / floorRate);
    stalls.push_back(stall);
    std::printf("  scrolling %zu tiles: ostrel %.0f tiles/s, floor %.0f tiles/s, ratio %.2f; longest UI stall %.1f ms "
                "(longest event %s)\n",
                bigItems.size(), oursRate, floorRate, oursRate / floorRate, stall, longestEvent.c_str());
    }

    // ---- full preview ----------------------------------------------------------------------
    if (only.empty() || only == "preview") {
    const std::string jpeg = (card / "DSC_0001.JPG").string();
    Run("cat '" + jpeg + "' > /dev/null");
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == oursFirst) {
        bool shown = false;
        auto connection = QObject::connect(preview, &PreviewController::PreviewShown, [&](QSize) { shown = true; });
        PhotoItem item;
        for (const auto& i : order) {
          if (i.Path == jpeg) item = i;
        }
        preview->Clear();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        preview->ShowFocused(item, 0, focusGeneration.Advance());
        Pump([&] { return shown; });
        window.repaint();
        ours = Since(start);
        QObject::disconnect(connection);
      } else {
        const auto start = Clock::now();
        Run("djpeg -outfile /dev/null '" + jpeg + "'");
        floor = Since(start);
      }
    }
    fullOurs.push_back(ours);
    fullFloor.push_back(floor);
    fullRatio.push_back(ours / floor);
    std::printf("  full preview of a 6000x4000 JPEG: ostrel %.3f s, djpeg %.3f s, ratio %.2f\n", ours, floor,
                ours / floor);
    }
    std::printf("\n");
  }

  // Only the figures of the parts that ran (OSTREL_BENCH_ONLY runs one).
  std::printf("medians over %d rounds (ratio = median of the per-round ratios)\n", rounds);
  if (!firstOurs.empty()) {
    std::printf("  first screen (goal < 0.5 s and <= 2x floor): ostrel %.3f s, floor %.3f s, ratio %.2f\n",
                Median(firstOurs), Median(firstFloor), Median(firstRatio));
  }
  if (!firstWindow.empty()) {
    std::printf("  first screen in the window, %zu tiles of a 1600 x 1000 window's grid (goal < 0.5 s and <= 2x "
                "floor): ostrel %.3f s, floor %.3f s, ratio %.2f; longest UI stall %.1f ms\n",
                windowTiles, Median(firstWindow), Median(firstWindowFloor), Median(firstWindowRatio),
                Median(windowStalls));
  }
  if (!tilesOurs.empty()) {
    std::printf("  scrolling: ostrel %.0f tiles/s, floor %.0f tiles/s, ostrel/floor %.2f\n", Median(tilesOurs),
                Median(tilesFloor), Median(tilesRatio));
  }
  if (!fullOurs.empty()) {
    std::printf("  full preview (goal <= 1.3x djpeg): ostrel %.3f s, djpeg %.3f s, ratio %.2f\n", Median(fullOurs),
                Median(fullFloor), Median(fullRatio));
  }
  if (!tilesOurs.empty()) {
    std::printf("  peak RSS while scrolling: %.0f MiB (%.0f MiB before; budget 2 x 96 MiB + 100 MB = %.0f MiB)\n",
                peakRss / 1024.0, baseRss / 1024.0, 192 + 100e6 / 1048576.0);
  }
  if (!stalls.empty()) std::printf("  longest UI-thread stall while tiles load (goal < 50 ms): %.1f ms\n", Median(stalls));
  if (!pairFirstRatio.empty()) {
    std::printf("  window, pairs/pairless: first screen %.2f, scrolling tiles/s %.2f; scrolling with shoots/without "
                "%.2f (%u processors)\n",
                Median(pairFirstRatio), Median(pairScrollRatio), Median(shootScrollRatio),
                std::thread::hardware_concurrency());
  }
  windowScreen.w->close();
  if (!keep) fs::remove_all(work);
  fs::remove_all(profile);
  return scrollWithinBudget ? 0 : 3;
}
