// The window's scans on real folders, a real catalog and the real libgphoto2 "Directory Browse"
// camera: only the latest request reaches the screen, duplicate marking through the one
// already-imported rule, the catalog failing half-way, sources that vanish or are unplugged, the
// volume-root rule, requests during an import, a card of 10,000 files, and a window closed while
// its scan still runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <future>
#include <sqlite3.h>
#include <sys/mount.h>

#include "app/path_combo_box.h"
#include "tests/support/gallery_test_support.h"
#include "records/import_catalog.h"
#include "sources/portable_device.h"
#include "sources/portable_device_list.h"
#include "sources/portable_path.h"
#include "sources/portable_session.h"

using namespace OstrelImport;
using OstrelTest::DialogAnswers;
using OstrelTest::FreshProfile;
using OstrelTest::GalleryOf;
using OstrelTest::Names;
using OstrelTest::PutFile;
using OstrelTest::Running;
using OstrelTest::ScansOf;
using OstrelTest::TempDir;
using OstrelTest::UseSource;
using OstrelTest::WaitFor;
using OstrelTest::WaitForItems;

namespace {

constexpr const char* kModel = "Directory Browse";

// A folder presented as a camera through libgphoto2's Directory Browse driver.
struct Camera {
  std::string folder;
  explicit Camera(std::string f) : folder(std::move(f)) {
    OstrelTest::MakeDirs(folder);
    SetPortableAutoDetection(false);
    SetExplicitPortableDevices({{kModel, "disk:" + folder}});
    FolderCacheClear();
  }
  ~Camera() {
    FolderCacheClear();
    SetExplicitPortableDevices({});
  }
  std::string Root() const {
    return MakePortableDirPath(std::string(kModel) + "@disk:" + folder, "", kModel);
  }
};

// Records the files of a folder (all, or those named) in the window's catalog, as an import would.
void RecordAll(MainWindow* w, const std::string& folder, const std::vector<std::string>& only = {}) {
  OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(folder, {});
  for (const auto& item : scan.Items) {
    if (!only.empty() && std::find(only.begin(), only.end(), item.Name) == only.end()) continue;
    ASSERT_TRUE(w->Context()->Store->Catalog.RecordImportedFileByHashing(item.Path, item.Name, item.Size,
                                            item.ModifiedTime));
  }
}

// SQLite's own authorizer on the window's catalog: counts soft-key lookups and refuses the
// lookup numbered `failAt` (0: never), so the catalog fails for real in the middle of a scan.
struct SoftKeyLookups {
  int count = 0;
  int failAt = 0;
  bool inSoftKeyStatement = false;
  bool denyThis = false;
  static int Authorize(void* self, int action, const char* a, const char*, const char*,
                       const char*) {
    auto* s = static_cast<SoftKeyLookups*>(self);
    if (action == SQLITE_SELECT) {
      s->inSoftKeyStatement = false;
      s->denyThis = false;
    } else if (action == SQLITE_READ && a && std::string(a) == "imported_soft_keys") {
      if (!s->inSoftKeyStatement) {
        s->inSoftKeyStatement = true;
        ++s->count;
        s->denyThis = s->count == s->failAt;
      }
      if (s->denyThis) return SQLITE_DENY;
    }
    return SQLITE_OK;
  }
  void Install(MainWindow* w) {
    w->Context()->Store->Catalog.WithConnection([this](OstrelImport::DatabaseConnection& c) {
      sqlite3_set_authorizer(c.Handle(), &Authorize, this);
    });
  }
  static void Remove(MainWindow* w) {
    w->Context()->Store->Catalog.WithConnection([](OstrelImport::DatabaseConnection& c) {
      sqlite3_set_authorizer(c.Handle(), nullptr, nullptr);
    });
  }
};

std::vector<bool> Marks(Gallery* g) {
  std::vector<bool> marks;
  for (const auto& item : g->List().Items) marks.push_back(item.AlreadyImported);
  return marks;
}

}  // namespace

TEST(ScanController, ASlowDeviceThenALocalFolderShowsOnlyTheFolder) {
  FreshProfile profile;
  TempDir dir;
  Camera camera(dir / "camera");
  PutFile(camera.folder + "/DCIM/100NIKON/DSC_0001.JPG", "device", 10);
  const std::string local = dir / "local";
  PutFile(local + "/LOCAL.JPG", "local", 10);
  SetSourcePaths({camera.Root(), local});
  SetLastDeviceId(local);
  SetIncludeSubfolders(true);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 1));
  Gallery* g = GalleryOf(w);

  // The device's scan is held on its worker until the local one has been shown.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ScansOf(w)->SetWorkerGate([gate](const ScanRequest& r) {
    if (r.Portable) gate.wait();
  });
  w->Controls().SourceComboBox->setCurrentIndex(0);  // the device
  EXPECT_EQ(ScansOf(w)->InFlight(), 1);
  w->Controls().SourceComboBox->setCurrentIndex(1);  // then the folder
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 1; }));
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"LOCAL.JPG"}));
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0; }));
  QTest::qWait(50);
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"LOCAL.JPG"}));

  // Chosen alone, the device shows its files.
  ScansOf(w)->SetWorkerGate({});
  w->Controls().SourceComboBox->setCurrentIndex(0);
  ASSERT_TRUE(WaitForItems(w, 1));
  EXPECT_EQ(Names(g->List().Items), (std::vector<std::string>{"DSC_0001.JPG"}));
  EXPECT_TRUE(IsPortableFilePath(g->List().Items[0].Path));
}

TEST(ScanController, ImportedFilesAreMarkedAlwaysAndMarkingStopsWhereTheCatalogFails) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  for (int i = 0; i < 10; ++i) PutFile(card + "/IMG_" + std::to_string(i) + ".JPG", "c" + std::to_string(i), i);
  PutFile(card + "/NEW.JPG", "never imported", 100);
  UseSource(card);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 11));
  Gallery* g = GalleryOf(w);
  RecordAll(w, card);
  std::remove((card + "/NEW.JPG").c_str());

  // Unchecked, the files are still looked up and marked (they look imported); a failing
  // catalog then only leaves marks off: no dialog, and the catalog stays in use.
  SoftKeyLookups lookups;
  lookups.Install(w);
  lookups.failAt = 3;
  DialogAnswers answers([](QDialog*) { return true; });
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0 && g->List().Count() == 10; }));
  QTest::qWait(50);
  EXPECT_EQ(lookups.count, 3);
  EXPECT_TRUE(answers.All().empty());
  EXPECT_TRUE(w->Context()->CatalogAvailable());
  std::vector<bool> firstTwo(10, false);
  firstTwo[9] = firstTwo[8] = true;
  EXPECT_EQ(Marks(g), firstTwo);
  lookups.count = 0;
  lookups.failAt = 0;
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0 && Marks(g) == std::vector<bool>(10, true); }));
  EXPECT_EQ(lookups.count, 10);

  // Checked, with the catalog failing on the fifth lookup: the first four marks stay, the
  // dialog comes once, the list still shows, and the catalog counts as unavailable.
  lookups.count = 0;
  lookups.failAt = 5;
  w->Controls().ExcludeDuplicatesCheckBox->setChecked(true);
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0 && !answers.All().empty(); }));
  QTest::qWait(50);
  ASSERT_EQ(answers.All().size(), 1u);
  EXPECT_EQ(answers.All()[0].Name, QStringLiteral("CatalogLookupFailedDialog"));
  EXPECT_FALSE(w->Context()->CatalogAvailable());
  EXPECT_EQ(lookups.count, 5);
  // Scan order is by name; the gallery shows newest first (IMG_9 first).
  std::vector<bool> expected(10, false);
  for (int i = 0; i < 4; ++i) expected[static_cast<size_t>(9 - i)] = true;
  EXPECT_EQ(Marks(g), expected);

  // A working catalog marks all ten.
  SoftKeyLookups::Remove(w);
  w->Context()->Store->CatalogAvailable = true;
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0 && Marks(g) == std::vector<bool>(10, true); }));
  EXPECT_EQ(answers.All().size(), 1u);
}

TEST(ScanController, VanishedSourceAndUnpluggedDeviceShowTheirDialogAndAnEmptyGallery) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/A.JPG", "a", 1);
  Camera camera(dir / "camera");
  PutFile(camera.folder + "/B.JPG", "b", 1);
  SetSourcePaths({card, camera.Root()});
  SetLastDeviceId(card);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 1));
  DialogAnswers answers([](QDialog*) { return true; });

  // The folder disappears between the request and the scan.
  ScansOf(w)->SetWorkerGate([](const ScanRequest& r) { OstrelTest::RemoveTree(r.Source); });
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return !answers.All().empty(); }));
  EXPECT_EQ(answers.All()[0].Name, QStringLiteral("ScanAccessDeniedDialog"));
  EXPECT_EQ(GalleryOf(w)->List().Count(), 0);
  EXPECT_EQ(w->Controls().ItemCountText->text(), QStringLiteral("Снимков: 0"));

  // A missing folder at request time clears the gallery without a dialog.
  ScansOf(w)->SetWorkerGate({});
  w->RequestSourceScan();
  QTest::qWait(50);
  EXPECT_EQ(answers.All().size(), 1u);

  // The camera is unplugged.
  OstrelTest::RemoveTree(camera.folder);
  w->Controls().SourceComboBox->setCurrentIndex(1);
  ASSERT_TRUE(WaitFor([&] { return answers.All().size() == 2; }, 15000));
  EXPECT_EQ(answers.All()[1].Name, QStringLiteral("MtpSourceUnavailableDialog"));
  EXPECT_EQ(GalleryOf(w)->List().Count(), 0);
  // The window stays usable: a folder that exists again is scanned.
  PutFile(card + "/C.JPG", "c", 1);
  w->Controls().SourceComboBox->setCurrentIndex(0);
  ASSERT_TRUE(WaitForItems(w, 1));
}

TEST(ScanController, AVolumeRootTurnsSubfoldersOnAndAFolderInsideItDoesNot) {
  if (!OstrelTest::RunningAsRoot()) GTEST_SKIP() << "mounting a file system needs root";
  FreshProfile profile;
  TempDir dir;
  const std::string volume = dir / "volume";
  OstrelTest::MakeDirs(volume);
  ASSERT_EQ(::mount("ostrel-card", volume.c_str(), "tmpfs", 0, "size=4m"), 0) << errno;
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{volume};
  PutFile(volume + "/DCIM/100NIKON/DSC_0001.NEF", "raw", 1);
  PutFile(volume + "/DCIM/100NIKON/DSC_0002.JPG", "jpg", 2);
  SetSourcePaths({volume + "/DCIM", volume + "/"});
  SetLastDeviceId(volume + "/DCIM");
  SetIncludeSubfolders(false);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 0));
  EXPECT_FALSE(GetIncludeSubfolders());  // a folder inside the volume changes nothing
  w->Controls().SourceComboBox->setCurrentIndex(1);
  ASSERT_TRUE(WaitForItems(w, 2));
  EXPECT_TRUE(GetIncludeSubfolders());
  EXPECT_TRUE(IsMountedVolumeRoot(volume));
  EXPECT_FALSE(IsMountedVolumeRoot(volume + "/DCIM"));
  EXPECT_FALSE(IsMountedVolumeRoot("/"));
}

TEST(ScanController, NoScanDuringAnImportAndTheNextOneMarksWhatWasImported) {
  FreshProfile profile;
  TempDir dir;
  Camera camera(dir / "camera");
  PutFile(camera.folder + "/DSC_0001.JPG", "first", 1);
  PutFile(camera.folder + "/DSC_0002.JPG", "second", 2);
  UseSource(camera.Root());
  SetExcludeDuplicates(true);
  Running run;
  MainWindow* w = run.window;
  ASSERT_TRUE(WaitForItems(w, 2));
  Gallery* g = GalleryOf(w);
  EXPECT_EQ(Marks(g), (std::vector<bool>{false, false}));

  w->Context()->SetImportRunning(true);
  const uint32_t before = w->Context()->ScanGeneration.Current();
  w->RequestSourceScan();
  EXPECT_EQ(ScansOf(w)->InFlight(), 0);
  EXPECT_EQ(w->Context()->ScanGeneration.Current(), before);

  // The "import" recorded the newer file (its content, under its name, size and time).
  RecordAll(w, camera.folder, {"DSC_0002.JPG"});
  w->Context()->SetImportRunning(false);
  w->RequestSourceScan();
  ASSERT_TRUE(WaitFor([&] { return ScansOf(w)->InFlight() == 0 && Marks(g) == std::vector<bool>{true, false}; }));
}

TEST(ScanController, TenThousandFilesInOneFolder) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  OstrelTest::MakeDirs(card);
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/DSC_%05d.NEF", i);
    PutFile(card + name, "", i);
  }
  UseSource(card);
  SetViewModeIndex(0);
  Running run;
  MainWindow* w = run.window;
  Gallery* g = GalleryOf(w);
  size_t largestRequest = 0;
  g->OnTileRequests = [&](const std::vector<TileImageRequest>& r, uint32_t) {
    largestRequest = std::max(largestRequest, r.size());
  };
  ASSERT_TRUE(WaitForItems(w, 10000, 30000));
  EXPECT_EQ(g->List().Items.front().Name, "DSC_09999.NEF");
  EXPECT_EQ(w->Controls().ItemCountText->text(), QStringLiteral("Снимков: 10000"));
  QTest::keyClick(w->Controls().GridView, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(g->SelectedCount(), 10000u);
  EXPECT_EQ(w->Controls().SelectedCountText->text(), QStringLiteral("Выбрано: 10000"));
  ASSERT_TRUE(WaitFor([&] { return largestRequest > 0; }));
  EXPECT_LT(largestRequest, 100u);  // only the tiles in sight and around them
}

TEST(ScanController, WindowClosedWhileItsScanRuns) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/A.JPG", "a", 1);
  UseSource(card);
  SetExcludeDuplicates(true);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::weak_ptr<RecordStore> store;
  {
    Running run;
    MainWindow* w = run.window;
    ASSERT_TRUE(WaitForItems(w, 1));
    RecordAll(w, card);
    store = w->Context()->Store;
    ScansOf(w)->SetWorkerGate([gate](const ScanRequest&) { gate.wait(); });
    w->RequestSourceScan();
    GalleryOf(w)->FocusPhoto(0);  // a metadata read in flight too
    run.CloseWindow();
  }
  EXPECT_FALSE(store.expired());  // the scan still holds the catalog
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return store.expired(); }));
  QCoreApplication::processEvents();
}

// A failed scan's dialog: a held camera names itself and what to do (gvfs or another program);
// every other failure keeps the general dialog of its kind.
TEST(ScanController, AHeldCameraSaysWhatToDo) {
  const std::string camera =
      MakePortableDirPath(std::string(kModel) + "@usb:001,004", "DCIM", "Nikon Z 6\\DCIM");
  struct Case {
    bool portable;
    uint32_t error;
    bool gvfs;
    const char* key;
    QStringList args;
  } cases[] = {
      {true, 32, true, "DeviceHeldByGvfs", {QStringLiteral("Nikon Z 6")}},
      {true, 32, false, "DeviceHeld", {QStringLiteral("Nikon Z 6")}},
      {true, 2, false, "MtpSourceUnavailable", {}},
      {false, 32, false, "ScanAccessDenied", {}},
      {false, 5, false, "ScanAccessDenied", {}},
  };
  for (const Case& c : cases) {
    ScanRequest request;
    request.Portable = c.portable;
    request.Source = c.portable ? camera : "/media/card";
    ScanOutcome outcome;
    outcome.Result.Status = OstrelPhotos::ScanStatus::Failed;
    outcome.Result.ErrorCode = c.error;
    outcome.GvfsRunning = c.gvfs;
    const ScanFailureDialog dialog = ScanFailureDialogFor(request, outcome);
    EXPECT_STREQ(dialog.Key, c.key) << c.error;
    EXPECT_EQ(dialog.Args, c.args) << c.key;
  }
}

namespace {

// The controller on its own, against a stand-in context and a plain dialog owner: what it asks
// of the gallery and the source box arrives through its signals only.
TEST(ScanControllerAlone, ReportsThroughItsSignalsAndDropsWhatIsSuperseded) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/A.JPG", "a", 1);
  PutFile(card + "/B.JPG", "b", 2);
  auto context = std::make_shared<WindowContext>();
  QWidget owner;
  ScanController scans(context, &owner, nullptr);
  int starts = 0, clears = 0, stale = 0, shown = 0;
  std::vector<std::vector<std::string>> lists;
  QObject::connect(&scans, &ScanController::scanStarting, [&] { ++starts; });
  QObject::connect(&scans, &ScanController::galleryClearNeeded, [&] { ++clears; });
  QObject::connect(&scans, &ScanController::sourceMarksStale, [&] { ++stale; });
  QObject::connect(&scans, &ScanController::photosShown, [&] { ++shown; });
  QObject::connect(&scans, &ScanController::photosReady,
                   [&](const std::vector<OstrelPhotos::PhotoItem>& items) { lists.push_back(Names(items)); });

  // Nothing chosen, or a folder that is not there: the gallery is to be emptied, nothing read.
  scans.LoadPhotosFromSourceAsync("", false);
  EXPECT_EQ(clears, 1);
  scans.LoadPhotosFromSourceAsync(dir / "gone", false);
  EXPECT_EQ(clears, 2);
  EXPECT_EQ(stale, 1);
  EXPECT_EQ(starts, 0);

  // A folder: the start at once, then its list in the context's order, then the shown call.
  scans.LoadPhotosFromSourceAsync(card, false);
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 1 && shown == 1; }));
  EXPECT_EQ(lists[0], (std::vector<std::string>{"B.JPG", "A.JPG"}));
  context->Options.OldestFirst = true;
  scans.LoadPhotosFromSourceAsync(card, false);
  ASSERT_TRUE(WaitFor([&] { return lists.size() == 2 && shown == 2; }));
  EXPECT_EQ(lists[1], (std::vector<std::string>{"A.JPG", "B.JPG"}));

  // A request whose stamp moved on (the gallery was emptied meanwhile) shows nothing.
  scans.LoadPhotosFromSourceAsync(card, false);
  context->ScanGeneration.Advance();
  ASSERT_TRUE(WaitFor([&] { return scans.InFlight() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(lists.size(), 2u);

  // No scan while an import runs.
  context->SetImportRunning(true);
  scans.LoadPhotosFromSourceAsync(card, false);
  EXPECT_EQ(scans.InFlight(), 0);
  EXPECT_EQ(starts, 3);
  EXPECT_EQ(clears, 2);
}

}  // namespace

// Subfolders follow the context, not the settings file; only a volume's root turns them on (it is
// reported, not stored: the window keeps the setting).
TEST(ScanControllerAlone, SubfoldersFollowTheContext) {
  FreshProfile profile;
  TempDir dir;
  const std::string card = dir / "card";
  PutFile(card + "/A.JPG", "a", 1);
  PutFile(card + "/DCIM/B.JPG", "b", 2);
  SetIncludeSubfolders(true);  // what the file says is not what this scan follows
  auto context = std::make_shared<WindowContext>();
  QWidget owner;
  ScanController scans(context, &owner, nullptr);
  std::vector<size_t> counts;
  int turnedOn = 0;
  QObject::connect(&scans, &ScanController::photosReady,
                   [&](const std::vector<OstrelPhotos::PhotoItem>& items) { counts.push_back(items.size()); });
  QObject::connect(&scans, &ScanController::subfoldersTurnedOn, [&] { ++turnedOn; });
  context->Options.IncludeSubfolders = false;
  scans.LoadPhotosFromSourceAsync(card, false);
  ASSERT_TRUE(WaitFor([&] { return counts.size() == 1; }));
  context->Options.IncludeSubfolders = true;
  scans.LoadPhotosFromSourceAsync(card, false);
  ASSERT_TRUE(WaitFor([&] { return counts.size() == 2; }));
  EXPECT_EQ(counts, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(turnedOn, 0) << "a folder that is no volume's root";
}
