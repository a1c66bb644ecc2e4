// The record store outlives the background work that holds it: a window closed, or rebuilt for
// a language change, while a scan-shaped job is still using the catalog. Built with
// AddressSanitizer in the sanitized test build, where a use of a destroyed connection or mutex
// fails the run.
#include <gtest/gtest.h>

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <future>
#include <memory>

#include "import/already_imported.h"
#include "platform/shared_counter.h"
#include "records/import_catalog.h"
#include "records/record_store.h"
#include "sources/local_scan.h"
#include "tests/support/window_test_support.h"

using namespace OstrelImport;
using OstrelTest::FreshProfile;
using OstrelTest::Running;
using OstrelTest::WaitFor;

namespace {

struct ScanShapedResult {
  uint32_t Stamp = 0;
  bool Marked = false;
  size_t Items = 0;
};

// Shaped like the window's controllers: a child of the window that owns its watcher, runs its
// job on a pool the application owns (so destroying the controller never waits on the job),
// and hands the job values, the store and the shared counter only.
class ScanShapedController : public QObject {
 public:
  ScanShapedController(MainWindow* window, std::shared_future<void> gate)
      : QObject(window), window_(window), generation_(window->Context()->ScanGeneration), gate_(std::move(gate)) {
    pool_ = new QThreadPool(QCoreApplication::instance());
    connect(&watcher_, &QFutureWatcher<ScanShapedResult>::finished, this, [this] {
      const ScanShapedResult result = watcher_.result();
      if (!generation_.IsCurrent(result.Stamp)) return;
      window_->Controls().ItemCountText->setText(QString::number(result.Items));  // UI thread, window alive
    });
  }
  QThreadPool* Pool() const { return pool_; }

  void Start(const std::string& folder, std::shared_ptr<std::atomic<int>> finished) {
    const uint32_t stamp = generation_.Advance();
    std::shared_ptr<RecordStore> store = window_->Context()->Store;
    watcher_.setFuture(QtConcurrent::run(pool_, [store, folder, stamp, finished, gate = gate_] {
      gate.wait();  // the test lets the job go once the window is gone
      OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(folder, {});
      ScanShapedResult result;
      result.Stamp = stamp;
      result.Items = scan.Items.size();
      result.Marked = MarkAlreadyImported(store->Catalog, scan.Items) &&
                      !scan.Items.empty() && scan.Items[0].AlreadyImported;
      finished->store(result.Marked ? 1 : -1);
      return result;
    }));
  }

 private:
  MainWindow* window_;
  SharedCounter generation_;
  std::shared_future<void> gate_;
  QThreadPool* pool_ = nullptr;
  QFutureWatcher<ScanShapedResult> watcher_;
};

// A card whose one file the catalog already holds, so the job must read the catalog to mark it.
std::string CardWithOneImportedFile(const OstrelTest::TempDir& dir, RecordStore& store) {
  const std::string card = dir / "card";
  OstrelTest::WriteFile(card + "/DSC_0001.NEF", "raw bytes");
  OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(card, {});
  EXPECT_EQ(scan.Items.size(), 1u);
  EXPECT_TRUE(store.Catalog.RecordImportedFileByHashing(scan.Items[0].Path, scan.Items[0].Name,
                                          scan.Items[0].Size, scan.Items[0].ModifiedTime));
  return card;
}

}  // namespace

TEST(StoreLifetime, WindowClosedWhileAJobHoldsTheStore) {
  FreshProfile profile;
  OstrelTest::TempDir dir;
  std::promise<void> gate;
  auto finished = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<RecordStore> store;
  QThreadPool* pool = nullptr;
  {
    Running run;
    store = run.window->Context()->Store;
    const std::string card = CardWithOneImportedFile(dir, *run.window->Context()->Store);
    auto* controller = new ScanShapedController(run.window, gate.get_future().share());
    pool = controller->Pool();
    controller->Start(card, finished);
    run.CloseWindow();
  }  // the application and its window are gone; the job still waits with the store
  EXPECT_FALSE(store.expired());
  gate.set_value();
  pool->waitForDone();
  EXPECT_EQ(finished->load(), 1) << "the job found the catalog closed under it";
  EXPECT_TRUE(store.expired()) << "the last holder did not close the store";
  QCoreApplication::processEvents();  // nothing is delivered to the destroyed controller
}

TEST(StoreLifetime, LanguageRelaunchWhileAJobHoldsTheOldWindowsStore) {
  FreshProfile profile;
  OstrelTest::TempDir dir;
  std::promise<void> gate;
  auto finished = std::make_shared<std::atomic<int>>(0);
  Running run;
  MainWindow* old = run.window;
  std::weak_ptr<RecordStore> oldStore = old->Context()->Store;
  const std::string card = CardWithOneImportedFile(dir, *old->Context()->Store);
  auto* controller = new ScanShapedController(old, gate.get_future().share());
  QThreadPool* pool = controller->Pool();
  controller->Start(card, finished);

  QPointer<MainWindow> oldWindow(old);
  run.app->RelaunchForLanguage();
  ASSERT_TRUE(WaitFor([&] { return oldWindow.isNull(); })) << "the old window was never deleted";
  MainWindow* fresh = run.app->Window();
  ASSERT_NE(fresh, old);
  ASSERT_TRUE(WaitFor([&] { return fresh->Initialized(); }));
  EXPECT_TRUE(fresh->Context()->CatalogAvailable());
  EXPECT_FALSE(oldStore.expired());

  gate.set_value();
  pool->waitForDone();
  EXPECT_EQ(finished->load(), 1);
  EXPECT_TRUE(oldStore.expired());
}
