// The import session through the real window (offscreen) with real other programs beside it: a
// second process holding the catalog's write lock while the window waits on a dialog, a real
// `ostrel-cli jobs` reading the journal all through a large import, and the real `ostrel-cli`
// clearing a card the same way the window does.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "import/already_imported.h"
#include "platform/app_data.h"
#include "platform/hashing.h"
#include "records/import_catalog.h"
#include "settings/app_settings.h"
#include "import_window_fixture.h"

using namespace OstrelImport;
using OstrelTest::Databases;
using OstrelTest::DialogAnswers;
using OstrelTest::ImportWindowTest;
using OstrelTest::PathExists;
using OstrelTest::RandomBytes;
using OstrelTest::WaitFor;

namespace {

// ostrel_db_lock_holder on a database: the lock is held from construction (once it said so)
// until Release or destruction.
class SecondProcessLock {
 public:
  explicit SecondProcessLock(const std::string& database) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(OSTREL_DB_LOCK_HOLDER, OSTREL_DB_LOCK_HOLDER, database.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    std::string said;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(out[0]);
    locked_ = said == "locked";
  }
  ~SecondProcessLock() { Release(); }
  bool Locked() const { return locked_; }
  void Release() {
    if (toChild_ >= 0) {
      ::close(toChild_);
      toChild_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  bool locked_ = false;
};

class WindowSession : public ImportWindowTest {
 public:
  std::string Source(const std::string& name) const { return card_ + "/DCIM/100/" + name; }
};

}  // namespace

// The first loss, as it happened: the catalog is held by another program, so the window reports
// records it could not write and waits on that dialog; meanwhile one copy and one backup copy go.
// After OK only the source whose copies both still stand is deleted.
TEST_F(WindowSession, ASecondProcessHoldingTheCatalogNeverCostsAPhoto) {
  Put("DCIM/100/A.NEF", RandomBytes(90 * 1024, 1), 1709805603);
  Put("DCIM/100/B.JPG", RandomBytes(60 * 1024, 2), 1709805602);
  Put("DCIM/100/C.NEF", RandomBytes(70 * 1024, 3), 1709805601);
  Open([] {
    SetBackupEnabled(true);
    SetDeleteAfterCopy(true);
  });
  SecondProcessLock lock(Databases::Folder() + "/import-catalog.db");
  ASSERT_TRUE(lock.Locked());
  DialogAnswers answers([this](QDialog* dialog) {
    if (dialog->objectName() == "CatalogRecordsMissingDialog") {
      ::unlink((dest_ + "/A.NEF").c_str());
      ::unlink((backup_ + "/B.JPG").c_str());
    }
    return true;
  });
  ClickImport();
  ASSERT_TRUE(WaitIdle(120000));
  lock.Release();
  std::vector<QString> names;
  for (const auto& seen : answers.All()) names.push_back(seen.Name);
  EXPECT_EQ(names, (std::vector<QString>{"CatalogRecordsMissingDialog",
                                         "PostImportActionFailedDialog"}));
  EXPECT_TRUE(PathExists(Source("A.NEF")));
  EXPECT_TRUE(PathExists(Source("B.JPG")));
  EXPECT_FALSE(PathExists(Source("C.NEF")));
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Success, 0);
  const auto stages = Databases::Stages(jobs[0].Id);
  EXPECT_EQ(stages.at(Source("C.NEF")), 5);
  EXPECT_LT(stages.at(Source("A.NEF")), 5);
  EXPECT_LT(stages.at(Source("B.JPG")), 5);
}

// `ostrel-cli jobs` every 50 ms all through a 2,000-file import with delete-after: the reader
// never fails, and the journal ends with every deleted source at stage 5.
TEST_F(WindowSession, AJobsReaderThroughATwoThousandFileImportNeverFailsAndSeesEveryDelete) {
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    Put("DCIM/100/DSC_" + std::to_string(10000 + i) + ".JPG",
        RandomBytes(1024 + static_cast<size_t>(i % 7) * 512, static_cast<unsigned>(i)),
        1709805600 + i);
  }
  Open([] { SetDeleteAfterCopy(true); });
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> failures{0};
  std::string firstFailure;
  std::thread reader([&] {
    while (!done.load()) {
      const OstrelTest::ProcessResult r = OstrelTest::RunProcess({OSTREL_CLI, "jobs", "--json"});
      const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
      ++reads;
      if (r.exitCode != 0 || j.is_discarded() || !j.is_array()) {
        if (failures++ == 0) firstFailure = std::to_string(r.exitCode) + " " + r.err;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  DialogAnswers answers([](QDialog*) { return true; });
  ClickImport();
  const bool idle = WaitIdle(300000);
  done = true;
  reader.join();
  ASSERT_TRUE(idle);
  EXPECT_TRUE(answers.All().empty());
  EXPECT_GT(reads.load(), 10);
  std::printf("jobs reads during the import: %d\n", reads.load());
  EXPECT_EQ(failures.load(), 0) << firstFailure;
  EXPECT_TRUE(OstrelTest::ListNames(card_ + "/DCIM/100").empty());
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Success, 1);
  const auto stages = Databases::Stages(jobs[0].Id);
  ASSERT_EQ(stages.size(), static_cast<size_t>(kFiles));
  int atFive = 0;
  for (const auto& [path, stage] : stages) atFive += stage == 5 ? 1 : 0;
  EXPECT_EQ(atFive, kFiles);
}

// One card, cleared once by the window and once (a copy of it, with the same catalog) by
// `ostrel-cli import --clear-card`: both delete exactly the same files.
TEST_F(WindowSession, TheWindowsClearAndTheCommandLinesClearDeleteTheSameFiles) {
  const std::string earlier = dir_ / "earlier";
  // The card: two new photos, two imported before (one whose copy still stands, one whose copy
  // is gone), a clip the filters leave out, and a file that is no photo.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"DCIM/100/NEW_1.NEF", RandomBytes(40000, 1)}, {"DCIM/100/NEW_2.JPG", RandomBytes(30000, 2)},
      {"DCIM/100/OLD_1.JPG", RandomBytes(20000, 3)}, {"DCIM/100/OLD_2.JPG", RandomBytes(25000, 4)},
      {"DCIM/100/CLIP.MOV", RandomBytes(9000, 5)},   {"DCIM/100/notes.txt", "not a photo"}};
  const std::string cliCard = dir_ / "card-cli";
  for (size_t i = 0; i < files.size(); ++i) {
    Put(files[i].first, files[i].second, 1709805600 + static_cast<long long>(i));
    OstrelTest::WriteFile(cliCard + "/" + files[i].first, files[i].second);
    OstrelTest::SetMtime(cliCard + "/" + files[i].first, 1709805600 + static_cast<long long>(i));
  }
  // Both catalogs know the two old photos, each by the soft key of its file on the card.
  const std::string windowData = AppDataFolder();
  const std::string cliData = dir_ / "cli-data/Halvorn/Ostrel";
  for (const std::string& data : {windowData, cliData}) {
    OstrelTest::MakeDirs(data);
    ImportCatalog catalog;
    ASSERT_TRUE(catalog.OpenAt(data + "/import-catalog.db"));
    for (const char* name : {"OLD_1.JPG", "OLD_2.JPG"}) {
      const std::string path = Source(name);
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      const std::string copy = earlier + "/" + name;
      OstrelTest::WriteFile(copy, OstrelTest::ReadFile(path));
      ASSERT_TRUE(catalog.RecordImportedFile(ImportedFileRecord{
          Sha256OfFile(path), name, static_cast<uint64_t>(info.st_size), FileTicksOfStat(info),
          copy, 0}));
    }
  }
  ::unlink((earlier + "/OLD_2.JPG").c_str());

  // The window: duplicates excluded, as its scan marks them, then the clear.
  Open([] {
    SetClearCard(true);
    SetExcludeDuplicates(true);
  });
  scan_ = [this] {
    OstrelPhotos::ScanResult scan = OstrelPhotos::ScanLocalFolder(source_, {});
    MarkAlreadyImported(Window()->Context()->Store->Catalog, scan.Items);
    return scan;
  };
  DialogAnswers answers([](QDialog*) { return true; });
  ClickImport();
  ASSERT_TRUE(WaitIdle(120000));

  const OstrelTest::ProcessResult cli = OstrelTest::RunProcess(
      {OSTREL_CLI, "import", cliCard, dir_ / "photos-cli", "--kinds", "raw,jpeg",
       "--exclude-imported", "--clear-card", "--json"},
      {{"XDG_DATA_HOME", dir_ / "cli-data"}, {"XDG_CONFIG_HOME", dir_ / "cli-config"}});

  const auto deleted = [&files](const std::string& card) {
    std::set<std::string> gone;
    for (const auto& [relative, bytes] : files) {
      if (!PathExists(card + "/" + relative)) gone.insert(relative);
    }
    return gone;
  };
  const std::set<std::string> expected = {"DCIM/100/NEW_1.NEF", "DCIM/100/NEW_2.JPG",
                                          "DCIM/100/OLD_1.JPG"};
  EXPECT_EQ(deleted(card_), expected);
  EXPECT_EQ(deleted(cliCard), expected) << cli.out << cli.err;
  EXPECT_EQ(cli.exitCode, 6) << cli.err;  // the files kept on the card are said
}

// An eject asked for on a card that is no removable drive cannot happen: the window says so in
// its own dialog, and the job is no success (the card the photographer wanted out is still in).
TEST_F(WindowSession, AnEjectThatCannotHappenIsToldAndIsNoSuccess) {
  Put("DCIM/100/A.NEF", RandomBytes(30 * 1024, 1), 1709805603);
  Open([] { SetEjectCard(true); });
  DialogAnswers answers([](QDialog*) { return true; });
  ClickImport();
  ASSERT_TRUE(WaitIdle());
  std::vector<QString> names;
  for (const auto& seen : answers.All()) names.push_back(seen.Name);
  EXPECT_EQ(names, std::vector<QString>{"EjectNotPossibleDialog"});
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Completed);
  EXPECT_EQ(jobs[0].Success, 0);
  EXPECT_TRUE(PathExists(Source("A.NEF")));
}

// The window is closed while a result dialog waits for its answer: the dialog goes, the rest of
// the click stays silent, and the window closes once the import is over.
TEST_F(WindowSession, ClosingTheWindowOverAResultDialogEndsTheImportAndThenCloses) {
  Put("DCIM/100/A.NEF", RandomBytes(30 * 1024, 1), 1709805603);
  Open([] { SetDeleteAfterCopy(true); });
  Window()->Context()->Store->Catalog.Close();  // every record fails: a dialog says so after the run
  ClickImport();
  QDialog* dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    dialog = Window()->findChild<QDialog*>("CatalogRecordsMissingDialog");
    return dialog != nullptr && dialog->isVisible();
  }, 60000));
  EXPECT_FALSE(Window()->close());
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(WaitFor([&] { return !Window()->isVisible(); }));
  EXPECT_TRUE(PathExists(Source("A.NEF"))) << "no post-import work after a close";
  const auto jobs = Databases::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(WaitFor([] { return Databases::Jobs().at(0).Completed; }));
}
