#pragma once
// A real window with its real import controller over real folders, catalog and journal. The
// gallery's selection is stood in by a real scan of the card folder (in gallery order), and the
// window's rescan, gallery clearing and discarding are counted.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window_parts.h"
#include "import/ui/import_controller.h"
#include "import/ui/import_progress_dialog.h"
#include "platform/app_data.h"
#include "settings/app_settings.h"
#include "sources/local_scan.h"
#include "tests/support/window_test_support.h"
#include "tests/support/test_support.h"

namespace OstrelTest {

// A gate a job waits at until the test opens it (opened at the latest when it goes away, so a
// failing test never leaves a pool thread waiting).
class Gate {
 public:
  Gate() : future_(promise_.get_future().share()) {}
  ~Gate() { Open(); }
  void Open() {
    if (!opened_) {
      opened_ = true;
      promise_.set_value();
    }
  }
  std::shared_future<void> Waiter() const { return future_; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_;
  bool opened_ = false;
};

// Rows of the journal and the catalog, read with a connection of the test's own.
class Databases {
 public:
  struct Job {
    std::string Id;
    bool Completed = false;
    int Success = -1;
    std::string Destination;
  };
  static std::string Folder() { return OstrelImport::AppDataFolder(); }
  static std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    Query(Folder() + "/import-journal.db",
          "SELECT job_id, completed_at IS NOT NULL, IFNULL(success, -1), destination_folder "
          "FROM import_jobs ORDER BY created_at",
          [&](sqlite3_stmt* s) {
            jobs.push_back({Text(s, 0), sqlite3_column_int(s, 1) != 0, sqlite3_column_int(s, 2),
                            Text(s, 3)});
          });
    return jobs;
  }
  // source path -> stage
  static std::map<std::string, int> Stages(const std::string& jobId) {
    std::map<std::string, int> stages;
    Query(Folder() + "/import-journal.db",
          "SELECT source_path, stage FROM import_files WHERE job_id = '" + jobId + "'",
          [&](sqlite3_stmt* s) { stages[Text(s, 0)] = sqlite3_column_int(s, 1); });
    return stages;
  }
  // content hash -> original path
  static std::map<std::string, std::string> Catalog() {
    std::map<std::string, std::string> rows;
    Query(Folder() + "/import-catalog.db",
          "SELECT content_sha256, original_path FROM imported_files",
          [&](sqlite3_stmt* s) { rows[Text(s, 0)] = Text(s, 1); });
    return rows;
  }

 private:
  static std::string Text(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? reinterpret_cast<const char*>(text) : "";
  }
  static void Query(const std::string& path, const std::string& sql,
                    const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
};

class ImportWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    card_ = dir_ / "card";
    dest_ = dir_ / "photos";
    backup_ = dir_ / "backup";
    MakeDirs(card_);
    MakeDirs(dest_);
    MakeDirs(backup_);
  }
  void TearDown() override {
    if (run_) run_.reset();
  }

  // A file on the card, with a fixed modification time (seconds since 1970).
  void Put(const std::string& relative, const std::string& bytes, long long mtime = 1709805600) {
    WriteFile(card_ + "/" + relative, bytes);
    SetMtime(card_ + "/" + relative, mtime);
  }

  // Settings for a folder source, a destination and (optionally) a backup; then the window.
  void Open(const std::function<void()>& moreSettings = {}) {
    using namespace OstrelImport;
    if (source_.empty()) source_ = card_;
    SetSourcePaths({source_});
    SetLastDeviceId(source_);
    SetDestinationPaths({dest_});
    SetImportDestinationPath(dest_);
    SetBackupPaths({backup_});
    SetBackupPath(backup_);
    if (moreSettings) moreSettings();
    run_ = std::make_unique<Running>([this](MainWindow& window) {
      // The Import button follows the stand-in selection as it follows the gallery's.
      StandInForSelection(window, [this] {
        uint64_t bytes = 0;
        const auto selection = Selection();
        for (const auto& item : selection) bytes += item.Size;
        return std::make_pair(selection.size(), bytes);
      });
      StandInForScans(window, [this] { ++rescans_; });
      StandInForGalleryClear(window, [this] { ++galleryClears_; });
      // The click takes the stand-in selection; the discard of the gallery's work is counted.
      auto* controller = window.findChild<ImportController*>();
      ASSERT_NE(controller, nullptr);
      QObject::disconnect(&window, &MainWindow::importRequested, controller, nullptr);
      MainWindow* w = &window;
      QObject::connect(w, &MainWindow::importRequested, controller, [this, w, controller] {
        controller->ImportButton_Click(Selection(), {}, ImportChoicesOf(*w));  // no scan, no sidecars
      });
      QObject::connect(controller, &ImportController::importStarting, controller,
                       [this] { ++discards_; });
    });
    rescans_ = 0;  // the first load scanned once
    Window()->RefreshCommandStates();
  }

  // What the gallery would hold selected: a real scan of the source, newest first.
  std::vector<OstrelPhotos::PhotoItem> Selection() {
    if (selection_) return *selection_;
    OstrelPhotos::ScanResult scan = scan_ ? scan_() : OstrelPhotos::ScanLocalFolder(source_, {});
    std::stable_sort(scan.Items.begin(), scan.Items.end(),
                     [](const auto& a, const auto& b) {
                       return OstrelPhotos::ComparePhotoItems(a, b, false);
                     });
    return scan.Items;
  }

  OstrelImport::MainWindow* Window() const { return run_->window; }
  OstrelImport::ImportController* Controller() const {
    return run_->window->findChild<OstrelImport::ImportController*>();
  }
  // The click, and the planning of its files on a worker: once it returns, the run has started
  // (or the click was refused or waits at a question).
  void ClickImport() {
    QTest::mouseClick(Window()->Controls().ImportButton, Qt::LeftButton);
    WaitPlanned();
  }
  void WaitPlanned() { EXPECT_TRUE(WaitFor([this] { return !Controller()->Planning(); }, 30000)); }
  bool WaitIdle(int ms = 60000) {
    return WaitFor([this] { return !Controller()->Busy(); }, ms);
  }
  // Copy: the folder the last import wrote into (the destination root without a subfolder).
  std::vector<std::string> Copies(const std::string& folder) const { return ListNames(folder); }

  FreshProfile profile_;
  TempDir dir_;
  std::string card_, dest_, backup_, source_;
  std::unique_ptr<Running> run_;
  std::optional<std::vector<OstrelPhotos::PhotoItem>> selection_;
  std::function<OstrelPhotos::ScanResult()> scan_;
  int rescans_ = 0;
  int galleryClears_ = 0;
  int discards_ = 0;
};

}  // namespace OstrelTest
